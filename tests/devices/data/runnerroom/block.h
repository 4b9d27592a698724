// A file of the runner's room that reaches out to a driver beside it.
#pragma once

#include "devices/runner/enginerunner.h"
#include "devices/kernelbinding.h"
#include "devices/noaudio.h"
