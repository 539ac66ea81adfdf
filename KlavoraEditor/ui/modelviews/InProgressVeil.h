#pragma once
// The badge laid over a picture while something is produced for it: an activity ring and a
// one-line label. Unknown progress turns the ring unless the user asked for reduced motion.

#include <QString>
#include <QWidget>
#include <optional>

class QTimer;

namespace klavora::editor {

class InProgressVeil : public QWidget {
    Q_OBJECT
public:
    enum class Size { Thumbnail, Preview };

    InProgressVeil(QString label, Size size, std::optional<double> progress, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    Size veilSize() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    Size size_;
    std::optional<double> progress_;
    QTimer* spin_ = nullptr;
    int angle_ = 0;
};

}  // namespace klavora::editor
