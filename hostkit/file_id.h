// Telling a file's type: the file ID a host opens an input with.
#pragma once

#include "vcfilter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hostkit {

// The file ID for `head` (the first bytes of the stream the module reads):
// the value of the first BEGIN line, read as the module reads it (the line
// in any case, blanks around "BEGIN" and the ":" passed over, the value's
// name up to the first character that is no letter, digit or "-"): VCARD
// 1141; VCALENDAR, or a calendar entry without a VCALENDAR around it
// (VEVENT, VTODO, VJOURNAL, VFREEBUSY, VTIMEZONE), 1196.  `otherwise` when
// no BEGIN line comes or the first names anything else.
uint16_t FileIdOf(std::string_view head, uint16_t otherwise = VCF_FILE_ID_VCARD);

// The file ID a file's name suggests: 1196 for the extensions .vcs and .ics
// (in any case), else 1141.
uint16_t FileIdOfName(const std::string &path);

}  // namespace hostkit
