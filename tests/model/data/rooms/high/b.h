#pragma once
#include "model/low/a.h"
