// Positive 32-bit handles for objects that callers on any thread refer to by number.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace brevik::sdk {

template <typename T>
class HandleTable {
public:
    // Stores the item under a free handle and returns it; `named` learns the handle before
    // any other thread can find the item.
    int32_t add(std::shared_ptr<T> item, const std::function<void(T &, int32_t)> &named = {})
    {
        std::lock_guard g(m_mutex);
        while (m_items.count(m_next) || m_next <= 0)
            m_next = m_next <= 0 ? 1 : m_next + 1;
        const int32_t h = m_next;
        m_next = h == INT32_MAX ? 1 : h + 1;
        if (named)
            named(*item, h);
        m_items.emplace(h, std::move(item));
        return h;
    }

    std::shared_ptr<T> find(int32_t handle)
    {
        std::lock_guard g(m_mutex);
        auto it = m_items.find(handle);
        return it == m_items.end() ? nullptr : it->second;
    }

    std::shared_ptr<T> take(int32_t handle)
    {
        std::lock_guard g(m_mutex);
        auto it = m_items.find(handle);
        if (it == m_items.end())
            return nullptr;
        auto item = std::move(it->second);
        m_items.erase(it);
        return item;
    }

    std::map<int32_t, std::shared_ptr<T>> takeAll()
    {
        std::map<int32_t, std::shared_ptr<T>> all;
        std::lock_guard g(m_mutex);
        all.swap(m_items);
        return all;
    }

private:
    std::mutex m_mutex;
    std::map<int32_t, std::shared_ptr<T>> m_items;
    int32_t m_next = 1;
};

} // namespace brevik::sdk
