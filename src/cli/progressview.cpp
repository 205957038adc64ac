/*
 * Shows the per-device progress of a batch. On a live terminal, redraw rewrites one bar line per
 * device in place, moving the cursor back up over the lines it drew last time. Otherwise each
 * status change is printed at once as an address, a tab and the text. In live mode the setters
 * only mark the view dirty, so output happens only when redraw is called.
 */
#include "cli/progressview.h"

#include "upgrade/ziputil.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int terminalWidth(FILE *out)
{
    winsize ws{};
    // Falls back to 80 columns when the stream is not a terminal or reports 20 columns or fewer.
    if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20)
        return ws.ws_col;
    return 80;
}

QString bar(int percent, int width)
{
    // Integer fill: 45 percent of a width of 20 gives 9 '#' and 11 '-'.
    const int filled = percent * width / 100;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-')) + QLatin1Char(']');
}

} // namespace

ProgressView::ProgressView(FILE *out, bool live)
    : m_out(out)
    , m_live(out != nullptr && live)
{
}

int ProgressView::addDevice(const QString &ip)
{
    m_lines.push_back({escapeControlCharacters(ip), QString(), 0});
    m_dirty = true;
    return int(m_lines.size()) - 1;
}

void ProgressView::setAddress(int line, const QString &ip)
{
    m_lines[size_t(line)].ip = escapeControlCharacters(ip);
    m_dirty = true;
}

void ProgressView::setStatus(int line, const QString &deviceText)
{
    // A text from a device must not move the cursor, retitle the window or end the line.
    const QString text = escapeControlCharacters(deviceText);
    Line &l = m_lines[size_t(line)];
    // An unchanged text returns early, so the line-per-change output never repeats a status.
    if (l.text == text)
        return;
    l.text = text;
    if (m_live) {
        m_dirty = true;
    } else if (m_out) {
        std::fprintf(m_out, "%s\t%s\n", l.ip.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        std::fflush(m_out);
    }
}

void ProgressView::setPercent(int line, int percent)
{
    Line &l = m_lines[size_t(line)];
    if (l.percent == percent)
        return;
    l.percent = percent;
    m_dirty = true;
}

void ProgressView::redraw()
{
    if (!m_live || !m_dirty)
        return;
    m_dirty = false;
    const int width = terminalWidth(m_out);
    // ESC[nA moves the cursor up over the previous drawing; each line then starts with a carriage
    // return and ESC[2K, which erases the old content before writing.
    if (m_drawnLines > 0)
        std::fprintf(m_out, "\x1b[%dA", m_drawnLines);
    for (const Line &l : m_lines) {
        // A field width of -15 pads the address on the right, which left-aligns it.
        QString line = QStringLiteral("%1 %2 %3%  %4")
                           .arg(l.ip, -15)
                           .arg(bar(l.percent, 20))
                           .arg(l.percent, 3)
                           .arg(l.text);
        // A wrapped line would throw off the cursor movement of the next redraw.
        line.truncate(width - 1);
        std::fprintf(m_out, "\r\x1b[2K%s\n", line.toLocal8Bit().constData());
    }
    m_drawnLines = int(m_lines.size());
    std::fflush(m_out);
}
