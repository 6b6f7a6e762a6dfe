// Finding one built-in picture by folder and file name.
#pragma once

#include <cstddef>

#include "assets/cached_image.h"

// Finds the named picture and decodes it into image. 1 on success, 0 otherwise.
// folder may be null or empty (the paper texture); file and image must not be null.
int LoadAsset(const char* folder, const char* file, CachedImage* image);

// Resource id of an embedded picture (picture_inventory.h), 0 for any other name.
int FindAssetResourceId(const char* folder, const char* file);

// Longest path, terminator included, that the loose-file search builds.
constexpr size_t kAssetPathBufferSize = 520;

// The loose-file search: the five Resources bases around moduleDir, joined with sep.
// A path that does not fit its buffer is skipped, never opened cut short.
int LoadAssetFromDirectory(const char* moduleDir, char sep, const char* folder, const char* file,
                           CachedImage* image);
