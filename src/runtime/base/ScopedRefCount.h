#pragma once

namespace vortelan {
namespace Util {

// Raises a nesting counter for as long as it lives and lowers it again on every way out, so that a
// failing or early-returning evaluation can never leave the counter raised.
template <typename Counter>
class ScopedRefCount
{
public:
    explicit ScopedRefCount(Counter& counter) : m_counter(counter) { ++m_counter; }
    ~ScopedRefCount() { --m_counter; }

    ScopedRefCount(const ScopedRefCount&) = delete;
    ScopedRefCount& operator=(const ScopedRefCount&) = delete;

private:
    Counter& m_counter;
};

} // namespace Util
} // namespace vortelan
