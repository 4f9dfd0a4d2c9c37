#pragma once
// Pixel probes for widget tests: grab a widget and compare colours with a tolerance.

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QtGlobal>
#include <QWidget>

namespace vesk::test {

inline QImage grabImage(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

inline bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour of src drawn over dst at an opacity.
inline QColor blend(const QColor& src, const QColor& dst, double opacity)
{
    return QColor::fromRgbF(float(src.redF() * opacity + dst.redF() * (1 - opacity)),
                            float(src.greenF() * opacity + dst.greenF() * (1 - opacity)),
                            float(src.blueF() * opacity + dst.blueF() * (1 - opacity)));
}

// Records, while it lives, the warnings Qt logs when a widget is painted by two painters at once
// ("A paint device can only be painted by one painter at a time", "Painter not active").
class PainterWarnings {
public:
    PainterWarnings() : previous_(qInstallMessageHandler(&PainterWarnings::handle)) { current() = this; }
    ~PainterWarnings()
    {
        current() = nullptr;
        qInstallMessageHandler(previous_);
    }
    PainterWarnings(const PainterWarnings&) = delete;
    PainterWarnings& operator=(const PainterWarnings&) = delete;
    const QStringList& messages() const { return messages_; }

private:
    static PainterWarnings*& current()
    {
        static PainterWarnings* recorder = nullptr;
        return recorder;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        PainterWarnings* self = current();
        if (!self) return;
        if (message.contains(QLatin1String("QPainter")) || message.contains(QLatin1String("Painter not active")))
            self->messages_ << message;
        if (self->previous_) self->previous_(type, context, message);
    }

    QtMessageHandler previous_;
    QStringList messages_;
};

} // namespace vesk::test
