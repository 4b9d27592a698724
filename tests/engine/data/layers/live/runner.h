// A room of the engine that reaches up into the drivers.
#pragma once

#include "engine/live/lists.h"
#include "devices/audioinout.h"
