// Doubly linked list used by the framework's registries. A list is handled
// through its first node; nodes are tracked allocations owned by the list.
#include "base_core.h"

// Builds and takes apart lists whose nodes hold a caller's pointer without owning what it points
// to. New nodes come zeroed from the tracked allocator, so both links start null. Adding in front
// or deleting can change the first node, so callers must take over the returned pointer; a failed
// call returns null with an error code and leaves the list unchanged.
static SYS_List_t *new_node(void *data)
{
    auto *n = static_cast<SYS_List_t *>(SYS_MemGet(sizeof(SYS_List_t), "SYS_List_t"));
    if (n)
        n->data = data;
    return n;
}

SYS_List_t *SYS_ListAddFirst(SYS_List_t *list, void *data)
{
    errClear();
    if (!data) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    SYS_List_t *n = new_node(data);
    if (!n) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    n->next = list;
    if (list)
        list->prev = n;
    return n;
}

SYS_List_t *SYS_ListAddLast(SYS_List_t *list, void *data)
{
    errClear();
    if (!data) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    SYS_List_t *n = new_node(data);
    if (!n) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    if (!list)
        return n;
    // The walk starts at the node given, so a caller that passes the tail avoids the full scan.
    SYS_List_t *last = list;
    while (last->next)
        last = last->next;
    last->next = n;
    n->prev = last;
    return list;
}

// Removes the first node holding data. Null without an error code means the list is now empty;
// data that is not found leaves it unchanged.
SYS_List_t *SYS_ListDelItem(SYS_List_t *list, void *data)
{
    errClear();
    if (!list || !data) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    for (SYS_List_t *n = list; n; n = n->next) {
        if (n->data != data)
            continue;
        if (n->prev)
            n->prev->next = n->next;
        if (n->next)
            n->next->prev = n->prev;
        if (n == list)
            list = n->next;
        SYS_MemFree(n);
        break;
    }
    return list;
}

int SYS_ListRemove(SYS_List_t *list)
{
    errClear();
    if (!list) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    while (list) {
        // Read before the release, as the node's memory is gone afterwards.
        SYS_List_t *next = list->next;
        SYS_MemFree(list);
        list = next;
    }
    return 0;
}
