// Steps of message assembly that need no sender: the body's line breaks.
#pragma once
#include <cstdint>
#include <string>

// Inserts a LF after every 990 bytes without one. The break never falls
// inside a UTF-8 sequence nor between a CR and its LF: it moves back to
// the start of that character.
std::string BreakLongLines(const char* aText, uint32_t aLength);
