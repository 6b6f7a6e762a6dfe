// 100 % crops for the contact sheet: the places where a person judges whether a frame
// reads as paper, found in the pictures themselves.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace picgen {

struct Crop {
    std::string label;
    Raster image;  // RGB, the picture over mid grey at 100 %
};

// Three crops of a frame photo (grey + alpha or RGBA) with its mask (any size, the same
// aspect): the strongest crease (the window of the opaque paper with the most ridge and
// valley response, away from the corner crop), a sheet corner (the sheet's point furthest
// towards the top left) and the face edge (where the mask begins on its middle row, from the left). Each is
// size x size pixels, moved inside the picture where the place is near its border.
std::vector<Crop> FrameCrops(const std::string& name, const Raster& photo, const Raster& mask, int size);

// A crop from the middle of an RGB picture.
Crop CentreCrop(const std::string& label, const Raster& picture, int size);

}  // namespace picgen
