// MS-DOS names over host names: Shift-JIS aware case folding, 8.3 checks, short aliases for host
// names that are not 8.3, and the 11-byte wildcard match of a directory search.
#pragma once

#include <string>
#include <vector>

namespace dosnames {

// Upper-cases ASCII letters only; the two bytes of a double-byte character are left whole.
std::string UpperAscii(const std::string& text);

// Splits a DOS path at backslashes that are characters of their own (a trail byte 0x5C of a
// double-byte character is not a separator). Empty parts stay (they mark "\\" and a leading "\").
std::vector<std::string> SplitPath(const std::string& path);

// A component as DOS reads it: name cut to 8 bytes, extension to 3 (never splitting a double-byte
// character), upper case, "NAME.EXT" or "NAME". Empty when the component is no valid name (control
// bytes, separators, more than one dot, characters DOS does not allow). Wildcards are allowed only
// when allowWildcards is set.
std::string CanonicalComponent(const std::string& component, bool allowWildcards);

// True when the Shift-JIS bytes are already a valid 8.3 name (case aside).
bool IsShortName(const std::string& sjisName);

// Host names (UTF-8) to Shift-JIS and back; false when a character has no counterpart.
bool HostToSjis(const std::string& hostName, std::string& sjis);
bool SjisToHost(const std::string& sjis, std::string& hostName);

// The alias of a host name that is no 8.3 name, made from that name alone, so it stays the same
// whichever other files come and go: up to three characters of the name, '~', four hex digits
// of a hash of the whole host name, and the extension cut to three ("my song.fil" -> MYS~4F1C.FIL
// style). attempt > 0 gives the next alias for the rare name whose hash another already has.
std::string ShortAlias(const std::string& hostName, unsigned attempt = 0);

// The DOS names of one folder's host entries, in the order given (callers pass the entries sorted
// by host name so the rare clash is settled the same way on every run). Valid 8.3 names keep
// their own (upper-cased) name; the others, and the later of two that differ only in case, get
// ShortAlias. No two entries get one name.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames);

// The 11-byte form of a search pattern or of a name: name field of 8 bytes, extension of 3,
// padded with blanks; '*' fills the rest of its field with '?'.
std::string FcbForm(const std::string& canonical);
// A directory search's match of a name (canonical) against a pattern (FCB form).
bool MatchesPattern(const std::string& fcbPattern, const std::string& canonicalName);

}  // namespace dosnames
