#pragma once
// The project window: the session's workbench under a top hairline, two title-bar accessories,
// and the settings-conflict sheet bound to the session's pending mismatch; plus the minimum-size
// operations the editor shell also uses for its windows.

#include "KlavoraEditor/persistence/document/CanvasMismatch.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QDialog;
class QScreen;

namespace klavora::editor {

class DocumentSession;

class ProjectWindowContent : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{1200, 720};
    static constexpr const char* kWindowIdentifier = "KlavoraEditorProjectWindow";
    static constexpr const char* kSavedFrameName = "KlavoraEditorProject-v2";
    static constexpr int kLeadingAccessoryWidth = 340;
    static constexpr int kTrailingAccessoryWidth = 456;
    static constexpr int kAccessoryHeight = 28;
    static constexpr int kContentFontPointSize = 14;

    // Builds the parts the other subsystems own (workbench, title-bar chrome); a plain panel when unset.
    using ViewFactory = std::function<QWidget*(DocumentSession&, QWidget* parent)>;
    static ViewFactory& workbenchFactory();
    static ViewFactory& leadingAccessoryFactory();
    static ViewFactory& trailingAccessoryFactory();
    // Builds the canvas-conflict sheet's content inside `host`; it resolves the offer itself, also
    // when the host is closed without a choice. Unset or answering null: a plain notice that only
    // drops the offer (a bare document session holds no placement to finish).
    using SettingsSheetFactory = std::function<QWidget*(DocumentSession&, const CanvasMismatch&, QDialog* host)>;
    static SettingsSheetFactory& settingsSheetFactory();

    explicit ProjectWindowContent(DocumentSession& session, QWidget* parent = nullptr);
    ~ProjectWindowContent() override;

    enum class AccessorySide { leading, trailing };
    void installTitlebarAccessory(QWidget* view, AccessorySide side, int width);
    QWidget* titleBar() const { return titleBar_; }
    QDialog* settingsConflictSheet() const { return settingsSheet_; }

    // Clamps the requested size to the screen's available area, remembers the request on the
    // window and applies it as the minimum; answers the applied size.
    static QSize setWindowMinimumSize(QWidget* window, QSize requested, QScreen* screen = nullptr);
    // The same, then grows a smaller window keeping its top edge.
    static void enforceWindowMinimumSize(QWidget* window, QSize requested, QScreen* screen = nullptr);
    static std::optional<QSize> windowMinimumSize(const QWidget* window);

private:
    void syncSettingsSheet();

    DocumentSession& session_;
    QWidget* titleBar_ = nullptr;
    QDialog* settingsSheet_ = nullptr;
    std::string settingsSheetOfferId_;
    std::size_t observerIndex_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace klavora::editor
