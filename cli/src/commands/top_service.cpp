// Top mode: service switches. They are written and committed at once: the daemon reads
// them every second, and they never wait for "apply".

#include "areas/service_flags.hpp"
#include "commands/area_staging.hpp"
#include "commands/commands.hpp"
#include "status_readers/fan_profile.hpp"

namespace quarvel::cli {

namespace {

// Shared body of the `service` and `no service` commands: the caller fixes the service name and
// the wanted state. Text comes out for a failure or for a switch already in that state; a real
// change prints nothing here.
void set_service(CmdArg& arg, std::string_view name, bool wanted) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // Takes whatever arguments a caller passes and ignores them, so it serves both as the
  // transaction's failure callback and as a plain call below.
  const auto failed = [&](auto&&...) { arg.out.write("\nError updating config\n"); };
  run_staging_transaction(failed, [&](StagingDb& db) {
    auto changed = service_flags::set_service(db, name, wanted);
    if (!changed) {
      // Not an error: `no service poe` with poe already off prints "poe service already disabled",
      // and the callback still returns true.
      failed();
    } else if (*changed == service_flags::ServiceChange::AlreadySet) {
      arg.out.write("\n" + std::string(name) + " service already " +
                    (wanted ? "enabled" : "disabled") + "\n");
    }
    return changed.has_value();
  });
}

}  // namespace

void top_service_fans(CmdArg arg) { set_service(arg, "fans", true); }

void top_no_service_fans(CmdArg arg) { set_service(arg, "fans", false); }

// Changes no service switch. It writes the template and shows its path; the operator has to edit
// it and restart the fans service for it to count.
void top_service_fans_tuning(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto written = switch_access::write_fan_profile_template();
  if (!written) {
    arg.out.write("\nFailed to write fan tuning file: " + written.error().to_string() + "\n");
    return;
  }
  arg.out.write("\nWrote fan tuning template to " + *written +
                "\nEdit it, then run `no service fans` and `service fans` (or reboot) to "
                "apply.\n");
}

void top_service_poe(CmdArg arg) { set_service(arg, "poe", true); }

void top_no_service_poe(CmdArg arg) { set_service(arg, "poe", false); }

void top_service_power(CmdArg arg) { set_service(arg, "power", true); }

void top_no_service_power(CmdArg arg) { set_service(arg, "power", false); }

void top_service_show(CmdArg arg) { show_area<QuarvelProcsConfig>(arg); }

void top_service_stats(CmdArg arg) { set_service(arg, "stats", true); }

void top_no_service_stats(CmdArg arg) { set_service(arg, "stats", false); }

void top_service_watchdog(CmdArg arg) { set_service(arg, "watchdog", true); }

void top_no_service_watchdog(CmdArg arg) { set_service(arg, "watchdog", false); }

}  // namespace quarvel::cli
