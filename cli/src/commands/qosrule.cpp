// QoS-rule mode: the setters of the QoS area check the typed value and stage the rule.

#include "areas/qos.hpp"
#include "commands/commands.hpp"
#include "commands/entry_staging.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kTypeReminder =
    "\n Don't forget to update the qos value or this qos-rule will not be applied\n";

// Runs `setter` on rule `id` as it stands (newest staged row, else applied, else new);
// true when it staged a row.
template <class Value>
bool stage_rule(CmdArg& arg, uint32_t id,
                qos::QosResult<void> (*setter)(QosRuleConfig&, storage::ConfigDb&, Value),
                Value value) {
  const auto refused = [&](const qos::QosRuleInputError& error) {
    arg.out.write(refusal_line(error.to_string()));
  };
  return run_staging_transaction(
      [&](std::string_view) { refused({qos::QosRuleInputError::Kind::SaveFailed}); },
      [&](StagingDb& db) {
        const auto key = static_cast<int32_t>(id);
        QosRuleConfig rule = current_entry<QosRuleConfig>(db, key).value_or(qos::new_rule(key));
        auto stored = setter(rule, db, std::move(value));
        if (!stored) refused(stored.error());
        return stored.has_value();
      });
}

void stage_text(CmdArg& arg,
                qos::QosResult<void> (*setter)(QosRuleConfig&, storage::ConfigDb&, std::string),
                std::string_view confirmation = {}) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (stage_rule(arg, input->id, setter, std::move(input->text))) arg.out.write(confirmation);
}

}  // namespace

void qosrule_port(CmdArg arg) { stage_text(arg, &qos::set_port); }

void qosrule_queue(CmdArg arg) {
  const auto* input = arg.get<arg::NumberAndId>();
  if (input == nullptr) return;
  // A negative number wraps far above 7 and is refused by the setter.
  stage_rule(arg, input->id, &qos::set_queue, static_cast<uint32_t>(input->number));
}

void qosrule_show(CmdArg arg) { show_entry<QosRuleConfig>(arg); }

void qosrule_type(CmdArg arg) { stage_text(arg, &qos::set_type, kTypeReminder); }

void qosrule_value(CmdArg arg) { stage_text(arg, &qos::set_value); }

}  // namespace quarvel::cli
