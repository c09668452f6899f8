/*
 * Converts mark states to and from their file names and compares interactions field by field,
 * where a missing optional detail differs from a present one.
 */
#include "model/record.h"

namespace sorvik::model {

std::string_view mark_state_name(MarkState state) {
  switch (state) {
    case MarkState::Focus: return "focus";
    case MarkState::Later: return "later";
    case MarkState::None: return "none";
  }
  // Reached only for a value outside the three enumerators, which is then named "none".
  return "none";
}

std::optional<MarkState> mark_state_from_str(std::string_view text) {
  if (text == "focus") return MarkState::Focus;
  if (text == "later") return MarkState::Later;
  if (text == "none") return MarkState::None;
  return std::nullopt;
}

bool details_eq(const Details& a, const Details& b) {
  return a.original == b.original && a.interaction_date == b.interaction_date &&
         a.action == b.action && a.portion == b.portion && a.context == b.context &&
         a.note == b.note && a.artifact == b.artifact;
}

bool interaction_eq(const Interaction& a, const Interaction& b) {
  return a.material == b.material && a.actor == b.actor && details_eq(a.details, b.details);
}

}  // namespace sorvik::model
