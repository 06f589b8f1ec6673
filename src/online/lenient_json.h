// The web service's JSON, read leniently and written as 7-bit ASCII.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace online {

using Json = nlohmann::ordered_json;

// Compact text with every non-ASCII character escaped as \uXXXX (a surrogate
// pair beyond the BMP); bytes that are not UTF-8 become U+FFFD instead of
// throwing.
std::string write_ascii(const Json& j);

// A body that is not a JSON object reads as an object without fields.
Json read_object(const std::string& body);

// A number or a string of decimal digits (an optional '-') that fits 32 bits;
// anything else, a fraction like 1.0 included, reads 0.
int int_field(const Json& obj, const char* key);
// As int_field, but a whole number beyond 32 bits reads as the nearest
// 32-bit limit: a score the service holds above what the game can count is
// taken as the most it can.
int score_field(const Json& obj, const char* key);
// A string's contents or a number's text; anything else reads empty.
std::string text_field(const Json& obj, const char* key);
// The array, or an empty one.
const Json& array_field(const Json& obj, const char* key);
// The object, or one without fields.
const Json& object_field(const Json& obj, const char* key);

}  // namespace online
