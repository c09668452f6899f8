// The acceptance rules for IDs, required texts, interactions and stored records.
// Each returns success or an AppError without a current revision.
#pragma once

#include <string_view>

#include "model/app_error.h"
#include "model/record.h"

namespace sorvik::model {

inline constexpr std::string_view kIdRuleMessage =
    "id must contain 1..64 lowercase ASCII letters, digits, '-' or '_'; Windows device names are "
    "reserved";
inline constexpr std::string_view kInteractionDateMessage =
    "interaction-date must be a calendar date YYYY-MM-DD";

// 1 to 64 bytes of a-z, 0-9, '-' and '_', and not con, prn, aux, nul, com1-9 or lpt1-9.
Status validate_id(std::string_view id);
// Fails with "<name> must not be blank" when value holds only Unicode White_Space.
Status require_not_blank(std::string_view name, std::string_view value);
// True when text is a YYYY-MM-DD date of the proleptic Gregorian calendar, years 0000-9999.
bool is_calendar_date(std::string_view text);
// Material, then actor, then the interaction date when present.
Status validate_interaction(const Interaction& interaction);
// The checks applied to a decoded record looked up under id.
Status validate_record(const Record& record, std::string_view id);

}  // namespace sorvik::model
