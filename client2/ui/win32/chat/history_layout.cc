#include "client2/ui/win32/chat/history_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// A paragraph this long keeps its shaped letters between paints: shaping a
// million of them again for every paint takes a quarter of a second.
constexpr int keep_glyphs_from = 10000;

// The width a paragraph is laid out at while the document has none (a
// window not yet shown): wide enough that nothing wraps.
constexpr double no_width = 1.0e6;

} // namespace

chat_history_layout::chat_history_layout(QTextDocument* doc, size_t eager)
    : QAbstractTextDocumentLayout(doc), doc_(doc), eager_(eager)
{
    documentChanged(0, 0, doc->characterCount());
}

chat_history_layout::~chat_history_layout() = default;

// ---- heights ----------------------------------------------------------

double chat_history_layout::prefix(size_t count) const
{
    double sum = 0;
    for (size_t i = count; i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

void chat_history_layout::add_height(size_t index, double delta) const
{
    height_[index] += delta;
    total_ += delta;
    for (size_t i = index + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += delta;
}

void chat_history_layout::truncate(size_t index)
{
    for (size_t i = index; i < height_.size(); ++i)
        total_ -= height_[i];
    height_.resize(index);
    tree_.resize(index + 1);
    length_.resize(index);
    laid_.resize(index);
    used_.resize(index);
    if (index == 0)
        total_ = 0; // no drift left over from a long history's sums
}

void chat_history_layout::push_back(double height, int32_t length, bool laid)
{
    const size_t i = height_.size() + 1; // its place in the tree, counted from 1
    const size_t low = i & (~i + 1);
    // tree_[i] holds the heights of (i - low, i].
    tree_.push_back(height + prefix(i - 1) - prefix(i - low));
    height_.push_back(height);
    length_.push_back(length);
    laid_.push_back(laid ? 1 : 0);
    used_.push_back(0);
    total_ += height;
}

size_t chat_history_layout::index_at(double y) const
{
    const size_t n = height_.size();
    if (n == 0)
        return 0;
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && tree_[pos + step] <= y) {
            pos += step;
            y -= tree_[pos];
        }
    }
    return std::min(pos, n - 1);
}

// ---- measures ---------------------------------------------------------

double chat_history_layout::margin() const { return doc_->documentMargin(); }

double chat_history_layout::text_width() const
{
    const double page = doc_->pageSize().width();
    if (page <= 0)
        return no_width;
    return std::max(1.0, page - 2 * margin());
}

double chat_history_layout::guess(int32_t length) const
{
    // What the paragraphs laid out at this width hold a line, once there
    // are enough of them: wrapping by words, indents and headers take more
    // room than the font's average letter says.
    const double per_line = seen_lines_ >= 64 ? std::max(1.0, seen_chars_ / seen_lines_) : per_line_;
    return std::max(1.0, std::ceil(double(length) / per_line)) * line_height_;
}

// ---- laying out -------------------------------------------------------

bool chat_history_layout::lay_out(const QTextBlock& block, size_t index) const
{
    QTextLayout* tl = block.layout();
    const QTextBlockFormat bf = block.blockFormat();
    const Qt::LayoutDirection dir = block.textDirection();
    QTextOption option = doc_->defaultTextOption();
    option.setTextDirection(dir);
    const Qt::Alignment align = bf.hasProperty(QTextFormat::BlockAlignment) ? bf.alignment() : option.alignment();
    option.setAlignment(QStyle::visualAlignment(dir, align));
    const QList<QTextOption::Tab> tabs = bf.tabPositions();
    if (!tabs.isEmpty())
        option.setTabs(tabs);
    tl->setTextOption(option);
    tl->setCacheEnabled(block.length() >= keep_glyphs_from);

    // The indent and the first line's indent go where the paragraph's text
    // starts: the left for left-to-right text, the right otherwise.
    const double indent = bf.indent() * doc_->indentWidth();
    const bool ltr = dir != Qt::RightToLeft;
    const double left = bf.leftMargin() + (ltr ? indent : 0);
    const double right = text_width() - bf.rightMargin() - (ltr ? 0 : indent);
    double y = bf.topMargin();
    tl->beginLayout();
    for (;;) {
        QTextLine line = tl->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        double l = left, r = right;
        if (line.textStart() == 0) {
            if (ltr)
                l += bf.textIndent();
            else
                r -= bf.textIndent();
        }
        line.setLineWidth(std::max(0.0, r - l));
        line.setPosition(QPointF(l, y));
        y += line.height();
    }
    tl->endLayout();
    y += bf.bottomMargin();
    // What a full line holds: the lines but a paragraph's last, which a
    // short paragraph ("ok") leaves mostly empty and would have long ones
    // guessed at a line for every few letters.
    const int lines = tl->lineCount();
    if (lines > 1) {
        seen_chars_ += double(tl->lineAt(lines - 1).textStart());
        seen_lines_ += double(lines - 1);
    }

    laid_[index] = 1;
    ++laid_count_;
    kept_chars_ += size_t(length_[index]);
    keep(index);
    const double delta = y - height_[index];
    if (delta == 0)
        return false;
    add_height(index, delta);
    return true;
}

void chat_history_layout::keep_place_below(size_t index, double delta) const
{
    // The paragraphs looked at above it: past them the rest of the change
    // is let through.
    constexpr size_t reach = 256;
    for (size_t j = index; j > 0 && index - j < reach && delta != 0; --j) {
        const size_t k = j - 1;
        if (laid_[k])
            continue;
        // A guess keeps a line at least.
        const double take = std::min(delta, std::max(0.0, height_[k] - line_height_));
        if (take != 0)
            add_height(k, -take);
        delta -= take;
    }
}

void chat_history_layout::keep(size_t index) const { kept_.push_back(index); }

void chat_history_layout::drop_layout(size_t index) const
{
    if (!laid_[index])
        return;
    QTextBlock b = doc_->findBlockByNumber(int(index));
    if (b.isValid()) {
        // Its lines and its shaped letters go: letting go of the lines
        // alone keeps the letters a paragraph shaped for paints, some 30
        // bytes a letter.
        b.layout()->setCacheEnabled(false);
        b.layout()->setText(QString());
    }
    laid_[index] = 0;
    --laid_count_;
    kept_chars_ -= size_t(length_[index]);
}

void chat_history_layout::trim_kept(size_t spare) const
{
    if (kept_chars_ > kept_chars_most) {
        // Oldest first; what the current paint drew stays, whatever its size.
        std::deque<size_t> current;
        while (kept_chars_ > kept_chars_most && !kept_.empty()) {
            const size_t i = kept_.front();
            kept_.pop_front();
            if (i >= laid_.size() || !laid_[i])
                continue;
            if (used_[i] == pass_ || i == spare)
                current.push_back(i);
            else
                drop_layout(i);
        }
        kept_.insert(kept_.end(), current.begin(), current.end());
    }
    // Entries of paragraphs laid out again, changed or dropped pile up in a
    // history that stays under the bound: keep the newest entry of each.
    if (kept_.size() > 2 * laid_count_ + 64) {
        std::vector<uint8_t> seen(laid_.size(), 0);
        std::deque<size_t> fresh;
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            const size_t i = *it;
            if (i < laid_.size() && laid_[i] && !seen[i]) {
                seen[i] = 1;
                fresh.push_front(i);
            }
        }
        kept_.swap(fresh);
    }
}

void chat_history_layout::size_changed() const
{
    if (size_signal_due_)
        return;
    size_signal_due_ = true;
    auto* self = const_cast<chat_history_layout*>(this);
    // Not from within the paint or the hit test that laid the paragraph
    // out: the view's answer (new scroll bar ranges) scrolls and repaints.
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->size_signal_due_ = false;
            emit self->documentSizeChanged(self->documentSize());
            emit self->update();
        },
        Qt::QueuedConnection);
}

void chat_history_layout::documentChanged(int from, int removed, int added)
{
    (void)removed;
    walk_next_ = SIZE_MAX;
    const size_t old_n = height_.size();
    const size_t new_n = size_t(std::max(1, doc_->blockCount()));
    const double old_total = total_;
    const QFontMetricsF fm(doc_->defaultFont());
    const double per_line = std::max(1.0, std::floor(text_width() / std::max(1.0, fm.averageCharWidth())));
    // A new width or zoom: the full lines seen would hold as many more
    // letters as the font's measure says, and the heights of the
    // paragraphs as they were say nothing of their heights now.
    const bool new_measure = per_line != per_line_ || fm.lineSpacing() != line_height_;
    if (new_measure)
        seen_chars_ *= per_line / per_line_;
    per_line_ = per_line;
    line_height_ = fm.lineSpacing();

    // The change [from, from + added) spans paragraphs [first, last] now,
    // and [first, old_last] before: the paragraphs after it are the same,
    // moved by the difference in count.
    QTextBlock first_block = doc_->findBlock(from);
    if (!first_block.isValid())
        first_block = doc_->lastBlock();
    QTextBlock last_block = doc_->findBlock(from + added);
    if (!last_block.isValid())
        last_block = doc_->lastBlock();
    size_t first = size_t(std::max(0, first_block.blockNumber()));
    size_t last = size_t(std::max(0, last_block.blockNumber()));
    const ptrdiff_t delta = ptrdiff_t(new_n) - ptrdiff_t(old_n);
    ptrdiff_t old_last = ptrdiff_t(last) - delta;
    if (first > last || old_last < ptrdiff_t(first) - 1 || old_last >= ptrdiff_t(old_n) || first > old_n) {
        // Not a change this layout can place: take it all as new.
        first = 0;
        first_block = doc_->begin();
        last = new_n - 1;
        old_last = ptrdiff_t(old_n) - 1;
    }

    // The changed paragraphs as they were: whether laid out, and their
    // heights, which stay the best guess while their count and the measure
    // are the same (a change of colour).
    std::vector<uint8_t> was_laid;
    std::vector<double> was_height;
    for (size_t i = first; i < old_n && ptrdiff_t(i) <= old_last; ++i) {
        was_laid.push_back(laid_[i]);
        was_height.push_back(height_[i]);
        if (laid_[i]) {
            laid_[i] = 0;
            --laid_count_;
            kept_chars_ -= size_t(length_[i]);
        }
    }
    // What followed the change keeps its heights and layouts.
    struct entry {
        double height;
        int32_t length;
        uint8_t laid;
        uint32_t used;
    };
    std::vector<entry> tail;
    for (size_t i = size_t(old_last + 1); i < old_n; ++i)
        tail.push_back({height_[i], length_[i], laid_[i], used_[i]});
    // A line appended is followed by nothing: the kept list, up to tens of
    // thousands of short lines, is not read for it.
    if (delta != 0 && size_t(old_last + 1) < old_n) {
        for (size_t& k : kept_) {
            if (ptrdiff_t(k) > old_last)
                k = size_t(ptrdiff_t(k) + delta);
        }
    }
    truncate(first);

    // The changed paragraphs: laid out now when few, else guessed.
    size_t chars = 0;
    std::vector<QTextBlock> changed;
    for (QTextBlock b = first_block; b.isValid() && size_t(b.blockNumber()) <= last; b = b.next()) {
        changed.push_back(b);
        chars += size_t(b.length());
    }
    // A change below what was painted last (lines appended under a view
    // that shows the end, or in a chat scrolled up) waits until a paint
    // reaches it: lines that a backlog scrolls past between two paints are
    // never laid out, and each paragraph laid out keeps an object of some
    // 750 bytes for good.
    const bool eager = doc_->pageSize().width() > 0 && chars <= eager_ &&
                       (painted_bottom_ < 0 || margin() + prefix(first) < painted_bottom_);
    for (size_t k = 0; k < changed.size(); ++k) {
        const QTextBlock& b = changed[k];
        const size_t i = height_.size();
        // Lines laid out before the change would answer for the paragraph
        // until it is laid out again.
        if (k < was_laid.size() && was_laid[k])
            b.layout()->clearLayout();
        const double h = delta == 0 && !new_measure && k < was_height.size() ? was_height[k] : guess(b.length());
        push_back(eager ? 0 : h, b.length(), false);
        if (eager)
            lay_out(b, i);
    }
    for (const entry& e : tail) {
        push_back(e.height, e.length, e.laid != 0);
        used_.back() = e.used;
    }

    trim_kept();
    emit update(QRectF(0, margin() + prefix(first), 1.0e9, 1.0e9));
    if (total_ != old_total)
        emit documentSizeChanged(documentSize());
}

// ---- what the view asks -----------------------------------------------

QSizeF chat_history_layout::documentSize() const
{
    const double m = margin();
    return QSizeF(text_width() + 2 * m, total_ + 2 * m);
}

QRectF chat_history_layout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != doc_->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF chat_history_layout::blockBoundingRect(const QTextBlock& block) const
{
    // A paragraph asked for while a change is being told (before
    // documentChanged) may not be where this layout has it yet.
    if (!block.isValid() || block.document() != doc_ || size_t(doc_->blockCount()) != height_.size())
        return QRectF();
    if (walk_next_ != SIZE_MAX) {
        // The text document's answer to "which link is here" (and to the
        // other questions of a point) asks for every paragraph from the
        // first until one holds the point, for their places alone: they
        // are given without laying them out, which would lay out all of a
        // long history above the point and move what the view shows. The
        // paragraph is known by the one before it: its number costs a
        // search of its own.
        if (walk_next_ == 0 ? block == doc_->firstBlock() : block == walk_block_) {
            const size_t i = walk_next_;
            const QRectF r(margin(), walk_y_, text_width(), height_[i]);
            walk_y_ += height_[i];
            walk_next_ = r.contains(walk_to_) ? SIZE_MAX : i + 1;
            walk_block_ = block.next();
            return r;
        }
        walk_next_ = SIZE_MAX;
    }
    const size_t i = size_t(block.blockNumber());
    if (!laid_[i] && lay_out(block, i))
        size_changed();
    // The caller goes on to read the paragraph's lines.
    trim_kept(i);
    return QRectF(margin(), margin() + prefix(i), text_width(), height_[i]);
}

int chat_history_layout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    walk_next_ = SIZE_MAX;
    if (height_.empty() || size_t(doc_->blockCount()) != height_.size())
        return -1;
    const double m = margin();
    const double y = point.y() - m;
    if (y < 0)
        return accuracy == Qt::ExactHit ? -1 : 0;
    if (y >= total_)
        return accuracy == Qt::ExactHit ? -1 : doc_->characterCount() - 1;
    const size_t i = index_at(y);
    const QTextBlock b = doc_->findBlockByNumber(int(i));
    if (!b.isValid())
        return -1;
    if (!laid_[i] && lay_out(b, i))
        size_changed();
    trim_kept(i);
    const QTextLayout* tl = b.layout();
    const int count = tl->lineCount();
    if (count == 0)
        return accuracy == Qt::ExactHit ? -1 : b.position();
    const double ly = y - prefix(i);
    // The line that holds the height: the first whose bottom is below it.
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const QTextLine l = tl->lineAt(mid);
        if (l.y() + l.height() <= ly)
            lo = mid + 1;
        else
            hi = mid;
    }
    const QTextLine line = tl->lineAt(lo);
    const double x = point.x() - m;
    if (accuracy == Qt::ExactHit) {
        // The text of a line aligned right or centred, or of right-to-left
        // text, does not start at the line's left edge.
        const QRectF text = line.naturalTextRect();
        if (ly < text.top() || ly >= text.bottom() || x < text.left() || x >= text.right())
            return -1;
        walk_next_ = 0;
        walk_y_ = m;
        walk_to_ = point;
        return b.position() + line.xToCursor(x, QTextLine::CursorOnCharacter);
    }
    return b.position() + line.xToCursor(x);
}

size_t chat_history_layout::laid_out_blocks() const { return laid_count_; }

void chat_history_layout::draw(QPainter* painter, const PaintContext& context)
{
    if (height_.empty() || size_t(doc_->blockCount()) != height_.size())
        return;
    ++pass_;
    walk_next_ = SIZE_MAX;
    const double m = margin();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1.0e9, m + total_ + m);
    painted_bottom_ = clip.bottom();
    bool changed = false;
    // The paragraph cut by the top of what is painted, not laid out yet,
    // is laid out with its end where it was: reading up a history shows
    // its paragraphs from their ends, and what is below them keeps its
    // place whatever their heights turn out to be.
    size_t i = index_at(std::max(0.0, clip.top() - m));
    for (int round = 0; round < 16 && i < height_.size() && !laid_[i] && m + prefix(i) < clip.top(); ++round) {
        const double was = height_[i];
        changed |= lay_out(doc_->findBlockByNumber(int(i)), i);
        keep_place_below(i, height_[i] - was);
        i = index_at(std::max(0.0, clip.top() - m));
    }
    QTextBlock b = doc_->findBlockByNumber(int(i));
    double y = m + prefix(i);
    const int cursor_width = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    painter->setPen(context.palette.color(QPalette::Text));
    for (; b.isValid() && i < height_.size() && y < clip.bottom(); b = b.next(), ++i) {
        if (!laid_[i])
            changed |= lay_out(b, i);
        used_[i] = pass_;
        QTextLayout* tl = b.layout();
        const int start = b.position();
        const int end = start + b.length() - 1; // the paragraph's end mark
        QList<QTextLayout::FormatRange> ranges;
        bool mark_selected = false;
        for (const Selection& s : context.selections) {
            const int from = std::max(s.cursor.selectionStart(), start);
            const int to = std::min(s.cursor.selectionEnd(), end);
            if (from < to)
                ranges.append({from - start, to - from, s.format});
            if (s.cursor.selectionStart() <= end && s.cursor.selectionEnd() > end && b.next().isValid())
                mark_selected = true;
        }
        const QPointF at(m, y);
        tl->draw(painter, at, ranges, clip);
        if (mark_selected && tl->lineCount() > 0) {
            // A selection that goes on past the paragraph shows its end
            // beside the last line's text: to its right, or to its left in
            // right-to-left text.
            const QTextLine last = tl->lineAt(tl->lineCount() - 1);
            const QRectF text = last.naturalTextRect();
            const double w = QFontMetricsF(doc_->defaultFont()).horizontalAdvance(u' ');
            const double x = tl->textOption().textDirection() == Qt::RightToLeft ? text.left() - w : text.right();
            for (const Selection& s : context.selections) {
                if (s.cursor.selectionStart() <= end && s.cursor.selectionEnd() > end)
                    painter->fillRect(QRectF(at.x() + x, y + last.y(), w, last.height()), s.format.background());
            }
        }
        if (context.cursorPosition >= start && context.cursorPosition <= end)
            tl->drawCursor(painter, at, context.cursorPosition - start, cursor_width);
        y += height_[i];
    }
    trim_kept();
    if (changed)
        size_changed();
}
