// Walk modes of the struct and array accessor, shared by its files.
#pragma once
#include "structarr.h"

enum ELEM_MODE : int {
  ELEM_READ = 0,     // no copy, no growth
  ELEM_WRITE = 1,    // shared storage copied first; dynamic arrays grow
  ELEM_UNSHARE = 2,  // shared storage copied first; no growth (address taking)
};

int elemWalk(ELEMENT_ACCESSOR_T* acc, int mode);
int arrWalkIndices(ELEMENT_ACCESSOR_T* acc, int mode);
