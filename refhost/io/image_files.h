// Still pictures on disk: PNG and JPEG in (recognised by content, not by name), PNG out.
#pragma once

#include <string>
#include <vector>

#include "io/frame_io.h"

namespace pwio {

enum class FileKind { Missing, NotAFile, Png, Jpeg, Other };

// What the file at path holds, judged by its first bytes.
FileKind SniffFile(const std::string& path);

// Any PNG or JPEG into straight 0..1 RGBA; false with an error naming the file.
bool ReadImageFile(const std::string& path, Image& out, std::string& error);

// A straight RGBA PNG of 8 or 16 bits per channel, written atomically.
bool WritePngFile(const std::string& path, const Image& img, int bitDepth, std::string& error);

// The bytes WritePngFile writes, into memory (path only names the file in errors).
bool EncodePng(const std::string& path, const Image& img, int bitDepth, std::vector<unsigned char>& out,
               std::string& error);

// bytes as the whole of a file, written atomically.
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);

}  // namespace pwio
