// A model whose lower room includes the higher one, for the rooms check.
// The rooms, lowest first: low, high.
#pragma once
