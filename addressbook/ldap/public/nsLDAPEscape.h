// Escaping of values put into LDAP filters (RFC 4515) and into DNs
// (RFC 4514), so that typed or stored text stays one value.
#pragma once

#include <string>
#include <string_view>

// "*", "(", ")", "\" and NUL as a backslash and two lower-case hex digits.
void LDAPAppendEscapedFilterValue(std::string_view aValue, std::string& aOut);
// ",", "+", """, "\", "<", ">", ";", "=", a leading " " or "#" and a
// trailing " " behind a backslash; NUL as "\00". UTF-8 in, UTF-8 out.
std::string LDAPEscapeDNValue(std::string_view aValue);
// A DN or RDN with every escape ("\c" and "\XX") undone, for comparing two
// spellings of the same name.
std::string LDAPUnescapeDN(std::string_view aDn);
