// The main page: status and port table from the API, a port change saved and applied,
// a backup downloaded and restored.
"use strict";

const api = {
  config: "/api.php/v1/config",
  apply: "/api.php/v1/apply",
  applyStatus: "/api.php/v1/applystatus",
  status: "/api.php/v1/status/30sec",
  restore: "/api.php/v1/restore",
  discard: "/api.php/v1/discard",
};

let config = null;

async function getJson(url) {
  const res = await fetch(url, { credentials: "same-origin", redirect: "manual" });
  if (res.type === "opaqueredirect" || res.status === 303) {
    window.location.href = "/";
    throw new Error("logged out");
  }
  if (!res.ok) throw new Error(url + ": " + res.status);
  return res.json();
}

// The reason of a refusal: the "error" member of the server's error object, else the text.
function refusalOf(text) {
  try {
    const answer = JSON.parse(text);
    if (answer && typeof answer.error === "string") return answer.error;
  } catch {
    // a plain-text refusal
  }
  return text;
}

async function postJson(url, body) {
  const res = await fetch(url, {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? "" : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(refusalOf(text) || url + ": " + res.status);
  return text ? JSON.parse(text) : {};
}

function showResult(text, ok, id = "result") {
  const p = document.getElementById(id);
  p.textContent = text;
  p.className = ok ? "ok" : "error";
}

function cell(row, content) {
  const td = document.createElement("td");
  if (content instanceof Node) td.appendChild(content);
  else td.textContent = content ?? "";
  row.appendChild(td);
  return td;
}

function input(type, value, name) {
  const el = document.createElement("input");
  el.type = type;
  el.name = name;
  if (type === "checkbox") el.checked = !!value;
  else el.value = value ?? "";
  return el;
}

function renderStatus(status) {
  for (const dd of document.querySelectorAll("#status dd")) {
    const v = status[dd.dataset.key];
    dd.textContent = v === undefined || v === null ? "" : String(v);
  }
}

// The PoE modes port `number` has on this model ("/Product.js" gives each mode's ports as
// "first-last"; "0-0" is none, and SFP ports are in no range).
function poeModes(number) {
  const product = typeof Product === "undefined" ? {} : Product;
  const modes = ["Off"];
  for (const [mode, range] of [["24V", product.POE_24V], ["48V", product.POE_48V],
                               ["48VH", product.POE_48VH]]) {
    const [first, last] = String(range || "0-0").split("-").map(Number);
    if (first > 0 && first <= number && number <= last) modes.push(mode);
  }
  return modes;
}

function renderPorts(status) {
  const body = document.querySelector("#ports tbody");
  body.replaceChildren();
  const live = new Map((status.Ports || []).map((p) => [String(p.Number), p]));
  for (const [i, port] of (config.Ports || []).entries()) {
    const row = document.createElement("tr");
    row.dataset.index = i;
    row.id = "port-" + port.Number;
    cell(row, String(port.Number));
    cell(row, input("text", port.Name, "name"));
    cell(row, input("checkbox", port.Enable, "enable"));
    const poe = document.createElement("select");
    poe.name = "poe";
    for (const v of poeModes(Number(port.Number))) {
      const o = document.createElement("option");
      o.value = o.textContent = v;
      poe.appendChild(o);
    }
    if (![...poe.options].some((o) => o.value === port.PoE)) {
      const o = document.createElement("option");
      o.value = o.textContent = port.PoE;
      poe.appendChild(o);
    }
    poe.value = port.PoE;
    cell(row, poe);
    const s = live.get(String(port.Number)) || {};
    cell(row, s.Link);
    cell(row, s.Power);
    body.appendChild(row);
  }
}

async function load() {
  try {
    const [cfg, status] = await Promise.all([getJson(api.config), getJson(api.status)]);
    config = cfg;
    // The switch's own name when it has one; the product's otherwise.
    const name = cfg.Switch_Name || "Quarvel switch";
    document.getElementById("switch-name").textContent = name;
    document.title = name;
    renderStatus(status);
    renderPorts(status);
  } catch (e) {
    showResult("Could not load the switch state: " + e.message, false);
  }
}

async function waitForApply() {
  for (let i = 0; i < 120; i++) {
    const s = await getJson(api.applyStatus);
    if (s.result !== "INPROGRESS") return;
    await new Promise((r) => setTimeout(r, 500));
  }
}

// Shows or hides the notice that staged changes are waiting for the next apply.
function showPending(shown) {
  document.getElementById("pending").hidden = !shown;
}

// Applies the staged changes and waits for the end; the error text, or "" when applied.
// What an apply left staged goes with the next one: the page says so and offers to
// discard it.
async function applyStaged() {
  let failure = "";
  try {
    const answer = await postJson(api.apply);
    await waitForApply();
    failure = answer.result === "Ok" ? "" : answer.Error || answer.error || "unknown error";
  } catch (e) {
    failure = e.message;
  }
  showPending(failure !== "");
  return failure;
}

// Drops every staged change, then shows the applied configuration again.
async function discardPending() {
  const button = document.getElementById("discard");
  button.disabled = true;
  try {
    await postJson(api.discard);
    showPending(false);
    showResult("The pending changes were discarded.", true);
    await load();
  } catch (e) {
    showResult("Discard failed: " + e.message, false);
  } finally {
    button.disabled = false;
  }
}

async function saveAndApply(event) {
  event.preventDefault();
  if (!config) return;
  const doc = structuredClone(config);
  for (const row of document.querySelectorAll("#ports tbody tr")) {
    const port = doc.Ports[Number(row.dataset.index)];
    port.Name = row.querySelector("[name=name]").value;
    port.Enable = row.querySelector("[name=enable]").checked;
    port.PoE = row.querySelector("[name=poe]").value;
  }
  const button = document.getElementById("apply");
  button.disabled = true;
  showResult("Applying…", true);
  try {
    await postJson(api.config, doc);
    const failure = await applyStaged();
    showResult(failure ? "Apply failed: " + failure : "Applied.", !failure);
    await load();
  } catch (e) {
    showResult("Apply failed: " + e.message, false);
  } finally {
    button.disabled = false;
  }
}

// The archive goes up as the request body itself; the server stages it for the next apply.
async function restore(event) {
  event.preventDefault();
  const file = document.getElementById("restore-file").files[0];
  const button = document.getElementById("restore");
  const applyButton = document.getElementById("apply-restore");
  const warnings = document.getElementById("restore-warnings");
  if (!file) return;
  button.disabled = true;
  applyButton.hidden = true;
  warnings.replaceChildren();
  showResult("Restoring…", true, "restore-result");
  try {
    const res = await fetch(api.restore, {
      method: "POST",
      credentials: "same-origin",
      redirect: "manual",
      headers: { "Content-Type": "application/octet-stream" },
      body: file,
    });
    if (res.type === "opaqueredirect") {
      window.location.href = "/";
      return;
    }
    const text = await res.text();
    let answer = null;
    try {
      answer = JSON.parse(text);
    } catch {
      // a plain-text refusal
    }
    if (!res.ok || !answer || answer.result !== "Ok") {
      const reason = refusalOf(text) || String(res.status);
      showResult("Restore failed: " + reason, false, "restore-result");
      return;
    }
    showResult(`Restored and staged: address ${answer.IP} (${answer.Mode}), HTTPS port ` +
               `${answer.Port}. Apply it to take effect.`, true, "restore-result");
    for (const w of answer.warnings || []) {
      const li = document.createElement("li");
      li.textContent = w;
      warnings.appendChild(li);
    }
    applyButton.hidden = false;
  } catch (e) {
    showResult("Restore failed: " + e.message, false, "restore-result");
  } finally {
    button.disabled = false;
  }
}

async function applyRestored() {
  const button = document.getElementById("apply-restore");
  button.disabled = true;
  showResult("Applying…", true, "restore-result");
  try {
    const failure = await applyStaged();
    showResult(failure ? "Apply failed: " + failure : "Applied.", !failure, "restore-result");
    if (!failure) {
      button.hidden = true;
      document.getElementById("restore-warnings").replaceChildren();
    }
    await load();
  } catch (e) {
    showResult("Apply failed: " + e.message, false, "restore-result");
  } finally {
    button.disabled = false;
  }
}

document.addEventListener("DOMContentLoaded", () => {
  document.getElementById("ports-form").addEventListener("submit", saveAndApply);
  document.getElementById("restore-form").addEventListener("submit", restore);
  document.getElementById("apply-restore").addEventListener("click", applyRestored);
  document.getElementById("reload").addEventListener("click", load);
  document.getElementById("discard").addEventListener("click", discardPending);
  load();
});
