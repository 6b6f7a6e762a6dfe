// One overview picture of every generated picture, as labelled thumbnails.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace picgen {

struct Thumbnail {
    std::string label;
    int row = 0;
    int column = 0;
    Raster image;  // RGBA, straight alpha
};

// Area-averaged RGBA reduction of any raster to the given width, keeping its aspect.
// Colour is averaged with alpha as weight, so transparent pixels do not darken edges.
Raster MakeThumbnail(const Raster& source, int width);

// Thumbnails on a grid of cells, each over a checkerboard (so transparency shows), with
// its label underneath in a small built-in bitmap font. RGB.
Raster BuildContactSheet(const std::vector<Thumbnail>& thumbnails, int cellWidth);

}  // namespace picgen
