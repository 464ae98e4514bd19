// Record and field operations the compatibility layer needs: those of the
// database interface.
#include "compat_priv.h"
#include "dbops.h"

void compatLinkSetFieldBCD(int32_t file, int32_t field, const NUMBER_T* value) { Set_Field_BCD(file, field, value); }
void compatLinkGetFieldBCD(int32_t file, int32_t field, NUMBER_T* value) { Get_Field_BCD(file, field, value); }
void compatLinkFind(int32_t file, int32_t index, int32_t mode) { Find(file, index, mode); }
void compatLinkClear(int32_t file) { Clear(file); }
