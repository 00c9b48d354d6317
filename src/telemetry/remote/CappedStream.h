#pragma once

#include <QByteArray>
#include <QtGlobal>

// Keeps at most `limit` bytes of what a stream writes and drops the rest as it comes, so a
// flooding server cannot fill our memory.
class CappedStream {
public:
    explicit CappedStream(qsizetype limit) : m_limit(limit) {}

    void append(const QByteArray& chunk) { append(chunk.constData(), chunk.size()); }

    void append(const char* data, qsizetype size)
    {
        const qsizetype room = m_limit - m_kept.size();
        if (size > room) {
            m_kept.append(data, qMax<qsizetype>(room, 0));
            m_overflowed = true;
        } else {
            m_kept.append(data, size);
        }
    }

    // What was kept; after an overflow only whole lines, so no cut-off line is read as data.
    [[nodiscard]] QByteArray wholeLines() const
    {
        if (!m_overflowed)
            return m_kept;
        return m_kept.left(m_kept.lastIndexOf('\n') + 1);
    }

    // What was kept, without a character the limit cut in two.
    [[nodiscard]] QByteArray text() const
    {
        if (!m_overflowed)
            return m_kept;
        // Step back over continuation bytes to the lead byte of the last character.
        qsizetype lead = m_kept.size() - 1;
        while (lead >= 0 && m_kept.size() - lead < 4 && (uchar(m_kept[lead]) & 0xC0) == 0x80)
            --lead;
        if (lead < 0)
            return m_kept;
        const uchar first = uchar(m_kept[lead]);
        const qsizetype length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        return m_kept.size() - lead < length ? m_kept.left(lead) : m_kept;
    }

private:
    qsizetype m_limit;
    QByteArray m_kept;
    bool m_overflowed = false;
};
