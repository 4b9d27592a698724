#pragma once
#include "model/high/b.h"
