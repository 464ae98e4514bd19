// What the compatibility layer calls of the record and field operations,
// kept in compat_links.cpp so they can be switched to the interface's own.
#pragma once
#include <cstdint>

#include "dbapi.h"

void compatLinkSetFieldBCD(int32_t file, int32_t field, const NUMBER_T* value);
void compatLinkGetFieldBCD(int32_t file, int32_t field, NUMBER_T* value);
void compatLinkFind(int32_t file, int32_t index, int32_t mode);
void compatLinkClear(int32_t file);
