// Firmware: the image upload, the upgrade that the page drives by polling, the list of
// the two images on flash and the swap between them. The switch application fetches the
// uploaded image back over the loopback interface ("/api/v2/icli_firmware", served with
// the static files).

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "firmware/image.hpp"
#include "firmware/multipart.hpp"
#include "firmware/upgrade_lines.hpp"
#include "json/value.hpp"
#include "platform/platform.hpp"
#include "routes/api_support.hpp"
#include "routes/route_groups.hpp"
#include "server/services.hpp"
#include "switch_access/board_values.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/switch_access.hpp"

namespace quarvel::webui {

namespace {

constexpr std::string_view kImage = kUpgradeImage;
constexpr auto kUpgradeFlag = switch_access::Flag::UpgradeInProgress;
// Lines of 0 or 1 byte after which the reader gives up on the switch application.
constexpr std::uint32_t kShortLineLimit = 10;
// Reply lines held for the polls; the page shows only the newest anyway.
constexpr std::size_t kUpgradeChannelLines = 100;

// A JSON object of text members.
Response json_texts(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  json::Object o;
  for (const auto& [name, value] : members)
    o.insert_or_assign(std::string(name), json::Value(value));
  return json_answer(json::Value(std::move(o)));
}

// Ends an upgrade whose reader has finished: the image and the flag go, the slot is
// freed. Called with upgrade_task and diag_kind locked.
void settle_finished(std::shared_ptr<BackgroundTask>& task, DiagKind& kind) {
  (void)::unlink(platform::path(kImage).c_str());
  if (kind == DiagKind::Upgrade) kind = DiagKind::Idle;
  (void)switch_access::remove_flag(kUpgradeFlag);
  task.reset();
}

// True while an upgrade's session runs. One that has ended but was not polled since is
// settled first, so its clean-up cannot remove a newer upload.
bool upgrade_running(TaskPart& tp, std::shared_ptr<BackgroundTask>& task) {
  if (!task) return false;
  if (!task->finished()) return true;
  auto kind = tp.diag_kind.lock();
  settle_finished(task, *kind);
  return false;
}

Response upgrade_busy() { return Response::text(409, "A firmware upgrade is in progress"); }

// Streams each part of the upload into a private file of its own beside the image and
// puts it in the image's place once the part has arrived whole; a part cut short never
// reaches the image.
class ImageUpload final : public BodySink, private MultipartSink {
 public:
  ImageUpload(std::shared_ptr<TaskPart> task, std::string_view boundary)
      : task_(std::move(task)), reader_(boundary) {}
  ~ImageUpload() override { drop_part(); }

  std::optional<Response> write(std::string_view piece) override {
    auto fed = reader_.feed(piece, *this);
    if (fed) return std::nullopt;
    drop_part();
    if (fed.error().malformed) return malformed(fed.error().error);
    return std::move(refusal_);
  }

  Reply finish() override {
    if (auto done = reader_.finish(); !done) return malformed(done.error().error);
    if (reader_.parts() == 0) return Response::text(400, "The upload holds no file");
    return Response::empty(200);
  }

  Response abandon(Cut why) override {
    drop_part();
    if (why == Cut::too_large) {
      return Response::text(413, fmt::format("The upload is larger than {} bytes", kApiBodyLimit));
    }
    return malformed("the body was cut short");
  }

 private:
  static Response malformed(const std::string& why) {
    return Response::text(400, "Malformed multipart body: " + why);
  }

  std::expected<void, std::string> fail(Response answer, std::string why) {
    refusal_ = std::move(answer);
    return std::unexpected(std::move(why));
  }

  std::expected<void, std::string> part_begin(std::string_view) override {
    static std::atomic<unsigned> counter{0};
    const std::string base = platform::path(kImage);
    for (int attempt = 0; attempt < 100 && fd_.get() < 0; ++attempt) {
      temp_ = fmt::format("{}.{}.{}", base, ::getpid(), counter.fetch_add(1));
      fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd_.get() < 0 && errno != EEXIST) break;
    }
    if (fd_.get() < 0) {
      temp_.clear();
      return fail(Response::empty(500), "cannot create the image");
    }
    return {};
  }

  std::expected<void, std::string> part_data(std::string_view bytes) override {
    if (!platform::write_all(fd_.get(), bytes)) {
      return fail(Response::empty(500), "cannot write the image");
    }
    return {};
  }

  std::expected<void, std::string> part_end() override {
    if (::close(fd_.release()) != 0) return fail(Response::empty(500), "cannot write the image");
    auto task = task_->upgrade_task.lock();
    if (upgrade_running(*task_, *task)) return fail(upgrade_busy(), "an upgrade runs");
    if (::rename(temp_.c_str(), platform::path(kImage).c_str()) != 0) {
      return fail(Response::empty(500), "cannot store the image");
    }
    temp_.clear();
    return {};
  }

  void drop_part() {
    fd_.reset();
    if (!temp_.empty()) (void)::unlink(temp_.c_str());
    temp_.clear();
  }

  std::shared_ptr<TaskPart> task_;
  MultipartReader reader_;
  platform::UniqueFd fd_;
  std::string temp_;  // the part's file until it becomes the image
  Response refusal_;
};

// Relays the switch application's reply lines into the channel the polls read.
std::expected<std::shared_ptr<BackgroundTask>, std::string> start_upgrade_session(
    std::uint16_t http_port, std::shared_ptr<LineChannel> channel) {
  const std::string url = fmt::format("http://127.0.0.1:{}/api/v2/icli_firmware", http_port);
  auto session =
      icli_access::start_streaming_session({"firmware upgrade " + url, "exit"}, kShortLineLimit);
  if (!session) return std::unexpected(session.error().to_string());
  auto stream = std::make_shared<icli_access::StreamingSession>(std::move(*session));
  return BackgroundTask::spawn([stream, channel](std::stop_token) {
    while (auto item = stream->next()) {
      if (item->kind == icli_access::StreamItem::Kind::Line) {
        if (!channel->send(std::move(item->text))) break;
      } else if (item->kind == icli_access::StreamItem::Kind::Failed) {
        std::fputs((item->text + "\n").c_str(), stdout);
        std::fflush(stdout);
      }
    }
    channel->close_sender();
  });
}

Response upgrade_poll(TaskPart& tp) {
  std::string status;
  auto task = tp.upgrade_task.lock();
  auto output = tp.upgrade_output.lock();
  auto kind = tp.diag_kind.lock();
  if (*kind == DiagKind::Ping || *kind == DiagKind::Traceroute) {
    // the slot is taken by a diagnostic run
  } else if (*kind == DiagKind::Idle && !*task) {
    if (::access(platform::path(kImage).c_str(), F_OK) == 0) {
      auto channel = std::make_shared<LineChannel>(kUpgradeChannelLines);
      auto started = start_upgrade_session(tp.http_port, channel);
      if (!started) {
        status = "Failed to start the firmware upgrade: " + started.error();
        web_log(status);
      } else {
        if (*output) (*output)->close_receiver();
        *output = std::move(channel);
        *task = std::move(*started);
        *kind = DiagKind::Upgrade;
        (void)switch_access::create_flag(kUpgradeFlag);
      }
    }
  } else {
    // Noted before the lines are taken, so none sent before the end is left behind.
    const bool ended = !*task || (*task)->finished();
    if (*output) {
      while (true) {
        auto r = (*output)->try_receive();
        if (r.status != LineChannel::Status::line) break;
        if (auto shown = upgrade_status_text(r.line)) status = std::move(*shown);
      }
    }
    if (ended) settle_finished(*task, *kind);
  }
  return json_texts({{"data", status}});
}

}  // namespace

void register_firmware_routes(RouteTable& routes, const AppState& state) {
  routes.add(
      {.method = "POST",
       .path = "/api.php/v1/uploadfirmware",
       .access = Access::login,
       .stream = [task = state.task](
                     Request& request) -> std::expected<std::unique_ptr<BodySink>, Response> {
         const auto boundary = form_data_boundary(request.headers.get("Content-Type").value_or(""));
         if (!boundary) {
           return std::unexpected(
               Response::text(400, "Invalid `boundary` for `multipart/form-data` request"));
         }
         {
           auto running = task->upgrade_task.lock();
           if (upgrade_running(*task, *running)) return std::unexpected(upgrade_busy());
         }
         return std::make_unique<ImageUpload>(task, *boundary);
       }});
  routes.add({.method = "GET",
              .path = "/api/v1/upgradefirmware",
              .access = Access::login,
              .handler = [task = state.task](Request&) -> Reply { return upgrade_poll(*task); }});
  routes.add({.method = "GET",
              .path = "/api.php/v1/firmwares",
              .access = Access::login,
              .read_only = true,
              .handler = [](Request&) -> Reply {
                return run_blocking("firmware_list", [] {
                  // The switch application does not report which image runs: "0" stands.
                  const auto image0 = switch_access::read_board_value("FIRMWARE0");
                  const auto image1 = switch_access::read_board_value("FIRMWARE1");
                  return json_texts({{"active", "0"},
                                     {"firmware0", image0 ? *image0 : ""},
                                     {"firmware1", image1 ? *image1 : ""}});
                });
              }});
  routes.add({.method = "POST",
              .path = "/api.php/v1/firmwares",
              .access = Access::login,
              .handler = [](Request&) -> Reply {
                return run_blocking("firmware_swap", [] {
                  auto sent = icli_access::run_commands({"firmware swap", "exit"});
                  if (!sent) {
                    return error_answer("error", sent.error().to_string());
                  }
                  return Response::json_text(R"({"result":"Ok"})");
                });
              }});
}

void remove_stale_upgrade_image() { (void)::unlink(platform::path(kImage).c_str()); }

}  // namespace quarvel::webui
