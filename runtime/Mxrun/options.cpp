// The runtime option word and the database option word.
#include "mxrun.h"

uint32_t optRuntimeFlags;
uint32_t optDbFlags;

void optSetFlags(uint32_t bits) { optRuntimeFlags |= bits; }
void optClearFlags(uint32_t bits) { optRuntimeFlags &= ~bits; }
void optSetDbFlags(uint32_t bits) { optDbFlags |= bits; }
void optClearDbFlags(uint32_t bits) { optDbFlags &= ~bits; }
