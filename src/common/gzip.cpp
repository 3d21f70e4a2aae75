#include "common/gzip.h"

#include <zlib.h>

#include <climits>

namespace quillet {

bool isGzip(const std::string& content) {
    return content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0x1f &&
           static_cast<unsigned char>(content[1]) == 0x8b;
}

bool gunzipInPlace(std::string& content) {
    z_stream stream{};
    // 15 + 16: the largest window, gzip wrapper only (a raw zlib stream is no
    // gzip file, whatever its bytes).
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;
    std::string out;
    // Genomes compress about fourfold; the guess only saves regrowing.
    out.reserve(content.size() < static_cast<std::size_t>(INT_MAX) / 4 ? content.size() * 4 : content.size());
    const unsigned char* next = reinterpret_cast<const unsigned char*>(content.data());
    std::size_t left = content.size();
    char chunk[1 << 16];
    bool ended = false;
    for (;;) {
        // zlib counts input in unsigned int: hand it over in pieces.
        const uInt piece = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        stream.next_in = const_cast<unsigned char*>(next);
        stream.avail_in = piece;
        stream.next_out = reinterpret_cast<unsigned char*>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t used = piece - stream.avail_in;
        next += used;
        left -= used;
        out.append(chunk, sizeof chunk - stream.avail_out);
        if (status == Z_STREAM_END) {
            ended = true;
            // Another member may follow; trailing zero bytes (tape padding) end the file.
            while (left > 0 && *next == 0) ++next, --left;
            if (left == 0) break;
            if (inflateReset(&stream) != Z_OK) break;
            ended = false;
            continue;
        }
        if (status != Z_OK && !(status == Z_BUF_ERROR && left > 0)) break;
        if (left == 0 && stream.avail_out != 0) break;  // input ran out inside a member
    }
    inflateEnd(&stream);
    if (!ended) return false;
    content = std::move(out);
    return true;
}

}  // namespace quillet
