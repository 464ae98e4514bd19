// The object commands of the item, key-binding, event-loop, modal-popup,
// timer and item-link layers, and the deferred initialisation of new
// objects that runs before a program waits.
#pragma once
#include <cstdint>

// Runs the command vm.code when it belongs to these layers; false otherwise.
bool objLayerCommand();
// The next item the item-definition commands fill (error 68 for an object
// without items).
struct ITEM_T;
ITEM_T* objNextItem();
// Resolves deferred object references of every object not yet initialised.
void objInitNew();
// Operand n of an argument list as an object id: true with the id when an
// object results; any error the lookup raised is cleared.
bool objResolveRef(int32_t list, int32_t n, int32_t* id);
