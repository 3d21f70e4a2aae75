// Files that arrive gzip-compressed (.fna.gz downloads, compressed
// annotations): recognised by their content, never by their name.
#pragma once

#include <string>

namespace quillet {

// Whether `content` begins with the two bytes every gzip member begins with.
bool isGzip(const std::string& content);

// Replaces `content` by its decompressed bytes, every member of a
// multi-member file (as bgzip and `cat a.gz b.gz` write) in turn. False, with
// `content` unchanged, when the data is damaged or ends early.
bool gunzipInPlace(std::string& content);

}  // namespace quillet
