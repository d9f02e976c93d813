#pragma once

#include <QList>
#include <QString>

#include <cstring>

namespace vortelan {

// Starting loads ahead of need. The build's passes walk tens of thousands of objects a long script
// has pushed out of the caches; asking for the next few while the current one is worked on lets the
// waits overlap. None of these reads what it asks for, so none of them waits.

// The first `lines` cache lines of an object.
inline void prefetchLines(const void* object, int lines)
{
    const char* bytes = static_cast<const char*>(object);
    for (int line = 0; line < lines; ++line)
        __builtin_prefetch(bytes + 64 * line);
}

// A list's shared block, which holds its entries. Going through the list's interface would read the
// block; the list itself is one pointer to it.
template <typename T>
inline void prefetchListBlock(const QList<T>& list)
{
    static_assert(sizeof(list) == sizeof(void*), "a list is one pointer to its data block");
    const void* block = nullptr;
    std::memcpy(&block, &list, sizeof block);
    __builtin_prefetch(block);
}

// A text's header, which its characters follow; the characters' address would be read from it.
inline void prefetchText(const QString& text)
{
    __builtin_prefetch(const_cast<QString&>(text).data_ptr());
}

} // namespace vortelan
