#pragma once

#include <nlohmann/json.hpp>

// The JSON of a study-service answer. It reads text exactly as nlohmann::ordered_json::parse(first, last, nullptr,
// false) does (RFC 8259; a UTF-8 byte order mark skipped at the start; strict UTF-8 and escapes in strings; a NUL
// byte after the value ends the text; a repeated key keeps its first place and its last value; numbers as unsigned,
// signed or floating as that parser types them, a floating number out of range being an error) and gives a
// discarded value where that parser fails. Lists and objects nest at most maxDepth deep: a deeper text is
// discarded as well, and what lies deeper is never built.
//
// It reads a kilobyte answer in about a third of the instructions of that parser, which checks and records every
// character one at a time; the answers of every request go through it.
namespace AnswerJson {
nlohmann::ordered_json parse(const char *first, const char *last, int maxDepth);
} // namespace AnswerJson
