// One overview picture of every generated picture, as labelled thumbnails.
#pragma once

#include <string>
#include <vector>

#include "crops.h"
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

// Thumbnails on a grid of cells, each over mid grey as a compositor would show it, with
// its label underneath in a small built-in bitmap font; below them the 100 % crops, as
// many to a row as the grid has columns. RGB.
Raster BuildContactSheet(const std::vector<Thumbnail>& thumbnails, const std::vector<Crop>& crops,
                         int cellWidth);

}  // namespace picgen
