// Ping and traceroute: GET starts a run and is then polled for its output; the cancels
// end it. One run at a time for the whole server, in the task part's diagnostic slot
// (whose kind the firmware upgrade also takes while it runs).

#include <charconv>
#include <optional>
#include <string>

#include "diag/diagnostics.hpp"
#include "http/form.hpp"
#include "routes/route_groups.hpp"

namespace quarvel::webui {

namespace {

// What a poll starts when the slot is free.
struct RunPlan {
  DiagKind kind;
  std::string tool;
  std::string host;
  std::vector<std::string> argv;
};

Response refuse_query(std::string_view message) {
  return Response::text(400, "Failed to deserialize query string: " + std::string(message));
}

// The poll of either tool (steps: lock the slot in member order, then start, drain or
// answer with the completion line).
Response poll(TaskPart& task, const RunPlan& plan) {
  std::string doc = diag::document_start();
  {
    auto run = task.diag_task.lock();
    auto output = task.diag_output.lock();
    auto kind = task.diag_kind.lock();
    if (*kind != DiagKind::Idle && *kind != plan.kind) {
      diag::append_completion(doc);  // the other tool or a firmware upgrade holds it
    } else if (!*run) {
      if (diag::is_host(plan.host)) {
        auto channel = std::make_shared<LineChannel>(diag::kChannelLines);
        if (*output) (*output)->close_receiver();
        *output = channel;
        *kind = plan.kind;
        *run = diag::start_run(plan.tool, plan.argv, channel);
      } else {
        diag::append_completion(doc);
      }
    } else {
      const bool finished = (*run)->finished();
      if (*output) {
        while (true) {
          auto r = (*output)->try_receive();
          if (r.status != LineChannel::Status::line) break;
          diag::append_output_line(doc, r.line);
        }
      }
      if (finished) {
        diag::append_completion(doc);
        *kind = DiagKind::Idle;
        run->reset();
      }
    }
  }
  diag::append_end(doc);
  return Response::html(std::move(doc));
}

Response cancel(TaskPart& task) {
  auto run = task.diag_task.lock();
  auto output = task.diag_output.lock();
  auto kind = task.diag_kind.lock();
  if (*run) {
    (*run)->abort();
    run->reset();
  }
  if (*output) {
    (*output)->close_receiver();
    output->reset();
  }
  *kind = DiagKind::Idle;
  return Response::json_text(R"({"result":"Ok"})");
}

}  // namespace

void register_diag_routes(RouteTable& routes, const AppState& state) {
  routes.add(
      {.method = "GET",
       .path = "/api/v1/ping",
       .access = Access::login,
       .handler = [task = state.task](Request& request) -> Reply {
         std::optional<std::string> hostname, count;
         const FormField fields[] = {{"hostname", &hostname}, {"count", &count}};
         if (auto read = read_query(request, fields); !read) return read.error();
         unsigned n = 0;
         const auto [end, ec] = std::from_chars(count->data(), count->data() + count->size(), n);
         if (ec != std::errc() || end != count->data() + count->size() || n < 1 || n > 100) {
           return refuse_query("count: must be a whole number from 1 to 100");
         }
         return poll(*task, {DiagKind::Ping, "ping", *hostname, diag::ping_argv(*hostname, n)});
       }});
  routes.add({.method = "GET",
              .path = "/api/v1/traceroute",
              .access = Access::login,
              .handler = [task = state.task](Request& request) -> Reply {
                std::optional<std::string> hostname, resolveips;
                const FormField fields[] = {{"hostname", &hostname}, {"resolveips", &resolveips}};
                if (auto read = read_query(request, fields); !read) return read.error();
                if (*resolveips != "true" && *resolveips != "false") {
                  return refuse_query("resolveips: provided string was not `true` or `false`");
                }
                return poll(*task, {DiagKind::Traceroute, "traceroute", *hostname,
                                    diag::traceroute_argv(*hostname, *resolveips == "true")});
              }});
  for (std::string_view path : {"/api.php/v1/cancel/ping", "/api.php/v1/cancel/traceroute"}) {
    routes.add({.method = "GET",
                .path = std::string(path),
                .access = Access::login,
                .handler = [task = state.task](Request&) -> Reply { return cancel(*task); }});
  }
}

}  // namespace quarvel::webui
