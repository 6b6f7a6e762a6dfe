// Types only: the C++ library names them; the effect classifies no wide characters.
#pragma once

#include <_darwin_types.h>
