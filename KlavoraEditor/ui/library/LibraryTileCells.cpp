// The tile of each kind of library item: what it shows, and what its clicks, menus, renames,
// drags and drops do through the session.
#include "KlavoraEditor/ui/library/LibraryBrowser.h"

#include "KlavoraEditor/ui/library/LibraryCard.h"
#include "KlavoraEditor/ui/library/LibraryTileCanvas.h"
#include "KlavoraEditor/ui/library/LibraryPalette.h"
#include "KlavoraEditor/ui/library/LibraryTileFacts.h"
#include "KlavoraEditor/ui/library/LibraryTransfers.h"
#include "platform/pasteboard/pasteboard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace klavora::editor::libraryui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QImage thumbnailOf(const LibraryAsset& asset) {
    QImage image;
    if (asset.thumbnailPNG) image.loadFromData(reinterpret_cast<const uchar*>(asset.thumbnailPNG->data()),
                                               int(asset.thumbnailPNG->size()));
    return image;
}

void drawGlyph(QPainter& p, const QRectF& area, const std::string& glyph, const QColor& colour, double points) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(QFont::Light);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(area, Qt::AlignCenter, glyphText(glyph));
}

void drawFitted(QPainter& p, const QRectF& area, const QImage& image, bool fill) {
    QSizeF size = QSizeF(image.size()).scaled(area.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(area.center());
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    p.drawImage(target, image);
    p.restore();
}

// Lines rising to the right at 45 degrees, 7 points apart: media that cannot be shown.
void drawHatch(QPainter& p, const QRectF& area) {
    QPainterPath path;
    const double w = area.width(), h = area.height();
    for (double x = -h; x < w; x += 7) {
        path.moveTo(area.left() + x, area.top() + h);
        path.lineTo(area.left() + x + h, area.top());
    }
    p.setPen(QPen(palette::withOpacity(Qt::white, 0.12), 1));
    p.drawPath(path);
}

// The cells of the mosaic of n previews (at most four) in an area.
std::vector<QRectF> mosaicCells(std::size_t n, const QRectF& area) {
    const double W = area.width(), H = area.height(), w = (W - 1) / 2, h = (H - 1) / 2;
    std::vector<QRectF> cells;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i) {
        if (n == 1) cells.emplace_back(0, 0, W, H);
        else if (n == 2) cells.emplace_back(double(i) * (w + 1), 0, w, H);
        else if (n == 3) cells.push_back(i == 0 ? QRectF(0, 0, w, H) : QRectF(w + 1, i == 1 ? 0 : h + 1, w, h));
        else cells.emplace_back(double(i % 2) * (w + 1), double(i / 2) * (h + 1), w, h);
    }
    for (QRectF& cell : cells) cell.translate(area.topLeft());
    return cells;
}

std::set<std::string> menuTargets(const EditorSession& session, const std::string& assetId) {
    const auto& selected = session.selectedMediaAssetIds();
    if (!selected.count(assetId)) return {assetId};
    std::set<std::string> targets;
    for (const auto& asset : session.libraryAssets())
        if (asset && selected.count(asset->id)) targets.insert(asset->id);
    return targets;
}

std::vector<std::filesystem::path> targetFiles(const EditorSession& session, const std::set<std::string>& ids) {
    std::vector<std::filesystem::path> files;
    for (const auto& asset : session.libraryAssets())
        if (asset && ids.count(asset->id)) files.push_back(asset->url);
    return files;
}

}  // namespace

// The mosaic is shared with tests through the card's picture; kept here beside its only user.
std::vector<QRectF> folderMosaicCells(std::size_t count, const QRectF& area) { return mosaicCells(count, area); }

void LibraryBrowser::fillMoveToFolderMenu(QMenu& menu, const std::set<std::string>& targets) {
    menu.addAction("New Folder", this, [this, targets] {
        const std::string folderId = session_.createFolder("New Folder", state_.currentFolderId);
        session_.moveLibraryItems(targets, folderId, LibraryItemKind::asset, kMoveToFolderAction);
        state_.revealFolderForRename(folderId);
        refresh();
    });
    bool inFolder = state_.currentFolderId.has_value();
    for (const auto& asset : session_.libraryAssets())
        if (asset && targets.count(asset->id) && asset->folderId) inFolder = true;
    if (inFolder)
        menu.addAction("Library", this, [this, targets] {
            session_.moveLibraryItems(targets, std::nullopt, LibraryItemKind::asset, kMoveToFolderAction);
        });
    menu.addSeparator();
    for (const LibraryFolder& folder : session_.libraryFolders())
        menu.addAction(q(folder.name), this, [this, targets, id = folder.id] {
            session_.moveLibraryItems(targets, id, LibraryItemKind::asset, kMoveToFolderAction);
        });
}

QWidget* LibraryBrowser::makeTile(const BrowserTile& tile, const std::set<std::string>& used) {
    CardContent content;
    content.tileId = tile.id();
    content.presentation = state_.presentation;
    EditorSession& s = session_;

    if (tile.kind == BrowserTile::Kind::asset) {
        const std::shared_ptr<LibraryAsset> asset = tile.asset;
        const bool isUsed = used.count(asset->id) > 0;
        const QImage thumbnail = thumbnailOf(*asset);
        content.name = asset->name;
        content.placeholder = "Name";
        content.look = [&s, asset, isUsed](bool hovering) {
            const bool unavailable = s.isMediaUnavailable(asset->id);
            CardLook look;
            look.facts = assetFacts(*asset, unavailable);
            look.ring = assetRing(s, *asset, hovering);
            if (isUsed) look.usedTint = kindTint(asset->type);
            look.opacity = swapState(s, *asset) == SwapState::ineligible ? 0.15 : 1;
            look.accessibilityValue = assetAccessibilityValue(*asset, look.facts, unavailable, isUsed,
                                                              s.selectedMediaAssetIds().count(asset->id) > 0);
            return look;
        };
        content.picture = [&s, asset, thumbnail, list = state_.presentation == Presentation::list](QPainter& p,
                                                                                                    const QRectF& area) {
            p.fillRect(area, Qt::black);
            if (asset->isGenerationInProgress()) {
                drawGlyph(p, area, "film", palette::withOpacity(Qt::white, 0.7), list ? 10 : 12);
                return;
            }
            if (asset->generationStatus == LibraryAsset::GenerationStage::failed) {
                drawHatch(p, area);
                drawGlyph(p, area, "exclamationmark.circle.fill", palette::alertInk(), 15);
                return;
            }
            if (s.isMediaUnavailable(asset->id)) {
                drawHatch(p, area);
                drawGlyph(p, area, "exclamationmark.triangle.fill", palette::alertInk(), 15);
                return;
            }
            if (thumbnail.isNull()) drawGlyph(p, area, kindGlyph(asset->type), kindTint(asset->type), 18);
            else drawFitted(p, area, thumbnail, false);
        };
        content.onClick = [this, &s, asset](Qt::KeyboardModifiers modifiers, int) {
            if (s.pendingSwapClipId()) {
                s.completeMediaSwap(*asset);
                return;
            }
            if (modifiers & Qt::ShiftModifier) {
                auto selected = s.selectedMediaAssetIds();
                if (!selected.erase(asset->id)) selected.insert(asset->id);
                s.selectedMediaAssetIds.set(selected);
                s.openMediaPreviewTab(*asset, 0);
                if (!selected.empty()) s.revealInspector(InspectorDestination::automatic);
                return;
            }
            s.selectedTimelineIds.set({});
            s.openMediaPreviewTab(*asset, 0);
            s.selectedMediaAssetIds.set({asset->id});
            s.selectedFolderIds.set({});
            s.selectedClipIds.set({});
            s.revealInspector(InspectorDestination::automatic);
            (void)this;
        };
        content.renamesOnTitleDoubleClick = true;
        content.isRenaming = [this, id = asset->id] { return state_.assetRenameTarget == id; };
        content.setRenaming = [this, id = asset->id](bool on) {
            if (on) state_.assetRenameTarget = id;
            else if (state_.assetRenameTarget == id) state_.assetRenameTarget.reset();
            if (LibraryCard* card = this->tile(id)) card->syncRenaming();
        };
        content.onCommitRename = [this, &s, id = asset->id](const std::string& name) {
            state_.assetRenameTarget.reset();
            s.renameLibraryAsset(id, name);
            scheduleRefresh();
        };
        content.fillMenu = [this, &s, asset](QMenu& menu) {
            const auto targets = menuTargets(s, asset->id);
            QMenu* move = menu.addMenu("Move to Folder");
            fillMoveToFolderMenu(*move, targets);
            menu.addSeparator();
            if (targets == std::set<std::string>{asset->id}) {
                if (asset->generationStatus == LibraryAsset::GenerationStage::none && s.isMediaUnavailable(asset->id)) {
                    menu.addAction("Relink\u2026", this, [this, &s, asset] {
                        if (!services_.chooseFile) return;
                        const QString prompt = q("Pick the source file for \"" + asset->name + "\"");
                        auto alive = s.lifetime();
                        services_.chooseFile(this, prompt, [&s, alive, id = asset->id](std::filesystem::path file) {
                            if (!alive.expired()) s.relinkLibraryAsset(id, file);
                        });
                    });
                    menu.addSeparator();
                }
                menu.addAction("Rename", this, [this, id = asset->id] {
                    state_.assetRenameTarget = id;
                    if (LibraryCard* card = this->tile(id)) card->syncRenaming();
                });
                menu.addSeparator();
            }
            menu.addAction("Reveal in File Manager", this, [this, &s, targets] {
                const auto files = targetFiles(s, targets);
                if (!files.empty() && services_.revealFiles) services_.revealFiles(files);
            });
            menu.addAction("Copy Path", this, [this, &s, targets] {
                const auto files = targetFiles(s, targets);
                if (files.empty() || !services_.pasteboard) return;
                std::string text;
                for (const auto& file : files) text += (text.empty() ? "" : "\n") + file.string();
                services_.pasteboard->clear_contents();
                services_.pasteboard->set_string(text, platform::pasteboard::kPlainTextType);
            });
            menu.addSeparator();
            menu.addAction("Delete", this, [this, targets] { requestDeletion(targets, {}, {}); });
        };
        content.dragText = [&s, asset] { return assetDragPayload(s, *asset); };
    } else if (tile.kind == BrowserTile::Kind::folder) {
        const LibraryFolder folder = tile.folder;
        const auto own = s.assetsInFolder(folder.id);
        const int64_t childCount = int64_t(own.size() + s.childFolders(folder.id).size() + state_.timelinesInFolder(folder.id).size());
        std::vector<QImage> previews;
        for (const auto& asset : own) {
            QImage image = thumbnailOf(*asset);
            if (!image.isNull()) previews.push_back(image);
        }
        content.name = folder.name;
        content.look = [this, &s, id = folder.id, childCount](bool) {
            CardLook look;
            look.facts = folderFacts(childCount);
            const bool selected = s.selectedFolderIds().count(id) > 0;
            look.ring = state_.folderDropHoverId == id ? LibraryCardRing::target
                        : selected                     ? LibraryCardRing::selected
                                                       : LibraryCardRing::none;
            look.accessibilityValue = scaffoldAccessibilityValue(look.facts, false, selected);
            return look;
        };
        content.picture = [childCount, previews](QPainter& p, const QRectF& area) {
            p.fillRect(area, palette::wellFill());
            p.fillRect(area, palette::withOpacity(palette::systemAccent(), 0.12));
            if (previews.empty()) {
                drawGlyph(p, area, childCount ? "folder.fill" : "folder", palette::systemAccent(), 22);
                return;
            }
            const auto cells = mosaicCells(previews.size(), area);
            for (std::size_t i = 0; i < cells.size(); ++i) drawFitted(p, cells[i], previews[i], true);
        };
        content.onClick = [this, &s, id = folder.id](Qt::KeyboardModifiers modifiers, int clicks) {
            if (clicks > 1) {
                enterFolder(id);
                return;
            }
            if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
                auto selected = s.selectedFolderIds();
                if (!selected.erase(id)) selected.insert(id);
                s.selectedFolderIds.set(selected);
                return;
            }
            s.selectedMediaAssetIds.set({});
            s.selectedTimelineIds.set({});
            s.selectedFolderIds.set({id});
        };
        content.isRenaming = [this, id = folder.id] { return state_.folderRenameTarget == id; };
        content.setRenaming = [this, id = folder.id](bool on) {
            if (on) state_.folderRenameTarget = id;
            else if (state_.folderRenameTarget == id) state_.folderRenameTarget.reset();
            if (LibraryCard* card = this->tile(kFolderTilePrefix + id)) card->syncRenaming();
        };
        content.onCommitRename = [this, &s, id = folder.id](const std::string& name) {
            state_.folderRenameTarget.reset();
            s.renameFolder(id, name);
            scheduleRefresh();
        };
        content.fillMenu = [this, id = folder.id](QMenu& menu) {
            menu.addAction("Open", this, [this, id] { enterFolder(id); });
            menu.addAction("Rename", this, [this, id] {
                state_.folderRenameTarget = id;
                if (LibraryCard* card = this->tile(kFolderTilePrefix + id)) card->syncRenaming();
            });
            menu.addSeparator();
            menu.addAction("Delete", this, [this, id] { requestDeletion({}, {id}, {}); });
        };
        content.dragText = [id = folder.id] { return folderDragPayload(id); };
        content.onDropFiles = [&s, id = folder.id](const std::vector<std::filesystem::path>& files) {
            importDroppedFilesEach(files, id, s);
        };
        content.onDropText = [this, &s, id = folder.id](const std::string& text) {
            applyDroppedPayload(text, id, s);
            scheduleRefresh();
        };
        content.onDropHover = [this, id = folder.id](bool over) {
            if (over) state_.folderDropHoverId = id;
            else if (state_.folderDropHoverId == id) state_.folderDropHoverId.reset();
            if (LibraryCard* card = this->tile(kFolderTilePrefix + id)) card->update();
        };
    } else {
        const std::string id = tile.timelineId;
        content.name = tile.timelineName;
        content.look = [&s, id](bool) {
            CardLook look;
            for (const Timeline& timeline : s.timelines)
                if (timeline.id == id) look.facts = timelineFacts(timeline);
            look.isOpenTimeline = s.activeTimelineId == id;
            const bool selected = s.selectedTimelineIds().count(id) > 0;
            look.ring = selected ? LibraryCardRing::selected : LibraryCardRing::none;
            look.accessibilityValue = scaffoldAccessibilityValue(look.facts, look.isOpenTimeline, selected);
            return look;
        };
        content.picture = [](QPainter& p, const QRectF& area) {
            p.fillRect(area, palette::wellFill());
            drawGlyph(p, area, "film.stack", palette::selectionTint(), 22);
        };
        content.onClick = [&s, id](Qt::KeyboardModifiers modifiers, int clicks) {
            if (clicks > 1) {
                s.switchToTimeline(id);
                return;
            }
            if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
                auto selected = s.selectedTimelineIds();
                if (!selected.erase(id)) selected.insert(id);
                s.selectedTimelineIds.set(selected);
                return;
            }
            s.selectedMediaAssetIds.set({});
            s.selectedFolderIds.set({});
            s.selectedTimelineIds.set({id});
        };
        content.isRenaming = [this, id] { return state_.timelineRenameTarget == id; };
        content.setRenaming = [this, id](bool on) {
            if (on) state_.timelineRenameTarget = id;
            else if (state_.timelineRenameTarget == id) state_.timelineRenameTarget.reset();
            if (LibraryCard* card = this->tile(kTimelineTilePrefix + id)) card->syncRenaming();
        };
        content.onCommitRename = [this, &s, id](const std::string& name) {
            state_.timelineRenameTarget.reset();
            s.renameTimeline(id, name);
            scheduleRefresh();
        };
        content.fillMenu = [this, &s, id](QMenu& menu) {
            menu.addAction("Open", this, [&s, id] { s.switchToTimeline(id); });
            menu.addAction("Rename", this, [this, id] {
                state_.timelineRenameTarget = id;
                if (LibraryCard* card = this->tile(kTimelineTilePrefix + id)) card->syncRenaming();
            });
            menu.addSeparator();
            menu.addAction("Delete", this, [this, id] { requestDeletion({}, {}, {id}); });
        };
        content.dragText = [id] { return timelineDragPayload(id); };
    }
    auto* card = new LibraryCard(std::move(content), canvas_);
    card->setAccessibleDescription(q(card->currentLook().accessibilityValue));
    return card;
}

QWidget* LibraryBrowser::makeSectionHeader(const GroupSection& section) {
    auto* header = new QWidget(canvas_);
    header->setObjectName(q("section:" + section.key));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const bool folded = state_.foldedGroupKeys.count(section.key) > 0;
    auto* fold = new QToolButton(header);
    fold->setObjectName("sectionFold");
    fold->setAutoRaise(true);
    fold->setFocusPolicy(Qt::NoFocus);
    fold->setText(glyphText(folded ? "chevron.right" : "chevron.down"));
    fold->setToolTip(folded ? "Expand" : "Collapse");
    connect(fold, &QToolButton::clicked, this, [this, key = section.key] {
        if (!state_.foldedGroupKeys.erase(key)) state_.foldedGroupKeys.insert(key);
        refresh();
    });
    row->addWidget(fold);
    auto* title = new QToolButton(header);
    title->setObjectName("sectionTitle");
    title->setAutoRaise(true);
    title->setFocusPolicy(Qt::NoFocus);
    title->setText(section.folderId ? glyphText("folder.fill") + " " + q(section.title) : q(section.title));
    if (section.folderId) {
        title->setToolTip(q("Open " + section.title));
        connect(title, &QToolButton::clicked, this, [this, id = *section.folderId] { enterFolder(id); });
    }
    row->addWidget(title);
    auto* count = new QLabel(QString::number(section.tiles.size()), header);
    count->setObjectName("sectionCount");
    row->addWidget(count);
    row->addStretch(1);
    return header;
}

}  // namespace klavora::editor::libraryui
