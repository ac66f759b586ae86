#pragma once
// A lower limit on this process's descriptors for a test's while: what a
// desktop's limit and a peer that opens more connections than it looks like,
// in small.
#include <QDir>
#include <QString>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

// A soft descriptor limit for this process, restored when it goes.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = soft;
        m_set = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool set() const { return m_set; }

    // The limit below which `free` descriptors are left now (descriptors are
    // handed out lowest first, so holes count).
    static rlim_t leaving(int free) {
        std::vector<int> open;
        for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files))
            open.push_back(name.toInt());
        std::sort(open.begin(), open.end());
        int limit = 0;
        size_t below = 0;
        while (limit - int(below) < free) {
            if (below < open.size() && open[below] == limit)
                ++below;
            ++limit;
        }
        return rlim_t(limit);
    }

private:
    rlimit m_previous{};
    bool m_set = false;
};
