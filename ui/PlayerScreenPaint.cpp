/*
 * Draws the player screen from the session's state. layout() measures the client area, the fonts
 * and the slide frame into a PlayerLayout, and paint() picks a drawing path from lookOf(m_state).
 * A full paint records the menu's rectangle and the progress strip's rectangle, so a later
 * invalidation of exactly one of them is served by redrawing that part alone. Track data is read
 * under phone.m_csQueue, held only while copying text or drawing art and the banner. The progress
 * strip is moved wherever the banner, its caption or the navigation pad would cover it, so
 * redrawing it never disturbs them.
 */
#include "base/DebugLog.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/NavPad.h"
#include "ui/PlayerScreen.h"
#include "ui/ProgressStrip.h"
#include "ui/Shell.h"
#include "ui/SlidePainter.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

constexpr std::uint8_t kDimAlpha = 128;
constexpr int kBannerGap = 5;
constexpr int kErrorLineHeight = 20;
constexpr std::int64_t kShortestTrackMs = 1000;
constexpr const char* kCloseCaption = " Q = Close";
constexpr const char* kMoreCaption = "P = More Info ";

bool overlaps(const platform::Rect& a, const platform::Rect& b)
{
    // Empty rectangles never overlap, and edges that only touch do not count: a.right == b.left
    // gives false.
    return !a.empty() && !b.empty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}

} // namespace

PlayerLayout PlayerScreen::layout()
{
    const bool large = m_shell.isLargeScreen();
    // Sets m_playerFont as a side effect, so every drawing step that measures with m_playerFont
    // depends on layout() having run first in the same paint.
    m_playerFont = large ? kLargePlayerFont : kPlayerFont;
    PlayerLayout::Input input;
    input.client = m_shell.clientRect();
    input.headerHeight = getHeaderHeight();
    input.lineHeight = m_iLineHeight;
    input.playerLineHeight = canvas().metrics(m_playerFont).height;
    // Without the slide image the input's own frame dimensions stay as they are.
    if (const platform::Image* frame = m_shell.images().get(IMG_SLIDE, large)) {
        input.frameWidth = frame->width();
        input.frameHeight = frame->height();
    }
    input.softKeyHeight = SoftKeyBar::kHeight;
    input.large = large;
    return PlayerLayout(input);
}

void PlayerScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    const PlayerLayout places = layout();
    // The two parts that repaint on their own: the open menu and the progress strip.
    if (rect != client) {
        if (m_state == STATE_MENU && rect == m_menu.rect()) {
            m_menu.draw(canvas(), rect, m_font);
            m_shell.present(rect);
            return;
        }
        if (m_state == STATE_PLAYING && rect == m_progressRect) {
            drawProgress(places);
            m_shell.present(rect);
            return;
        }
    }

    drawBackground(client);
    // The header is drawn in portrait and square shapes only.
    if (client.width() <= client.height())
        drawHeader(client);
    const bool large = m_shell.isLargeScreen();
    const int padWidth = m_shell.navPad().width(large);
    // In the busy look the soft keys are drawn before dimAll and so are dimmed too; in the menu
    // look they are drawn after it and stay bright under the dimmed slides.
    switch (lookOf(m_state)) {
    case Look::Busy:
        drawPlaying(places);
        drawProgress(places);
        m_shell.softKeys().draw(canvas(), client, padWidth);
        dimAll(client);
        drawConnecting(client);
        m_shell.present(rect);
        return;
    case Look::Playing:
        // The soft keys are set again on every playing paint, since other states show different
        // ones.
        setPlayingSoftKeys();
        drawPlaying(places);
        drawBanner(client);
        drawProgress(places);
        finishPaint(rect, true);
        return;
    case Look::Menu:
        drawPlaying(places);
        drawProgress(places);
        dimAll(client);
        m_shell.softKeys().draw(canvas(), client, padWidth);
        drawMenu(client);
        m_shell.present(rect);
        return;
    case Look::Message:
        drawMessage(client, m_strMessage);
        if (m_state == STATE_ERROR)
            drawErrorLine(client);
        finishPaint(rect);
        return;
    case Look::None:
        finishPaint(rect);
        return;
    }
}

void PlayerScreen::drawPlaying(const PlayerLayout& places)
{
    VelmaraPhone& phone = m_shell.phone();
    if (phone.m_pCurrentStation) {
        platform::Rect band = places.stationBand();
        canvas().drawText(phone.m_pCurrentStation->stationName, band,
                          platform::text::kCenter | platform::text::kSingleLine | platform::text::kNoPrefix |
                              platform::text::kEndEllipsis,
                          kWhite, m_font);
    }
    const int count = phone.trackCount();
    // Slots fill from m_iLastSlide backwards, and an index outside the queue uses no slot: with
    // three tracks and m_iLastSlide = 4, indices 4 and 3 are skipped and index 2 lands in slot 0.
    // With m_iLastSlide = -1 nothing is drawn.
    int slot = 0;
    for (int j = 0; j < PlayerLayout::kSlotCount; ++j) {
        const int index = m_iLastSlide - j;
        if (index >= 0 && index < count)
            drawSlide(places, slot++, index);
    }
}

void PlayerScreen::drawSlide(const PlayerLayout& places, int slot, int index)
{
    VelmaraPhone& phone = m_shell.phone();
    const PlayerLayout::Slide slide = places.slide(slot);
    SlidePainter painter(canvas(), m_shell.images(), m_playerFont, m_shell.isLargeScreen());
    // An exception while painting costs only this slide; the rest of the row and the screen still
    // draw.
    try {
        painter.drawFrame(slide);
        SlideText text;
        {
            // The art belongs to the track, which a worker may touch meanwhile; it is drawn under the
            // lock and the text is copied out, so the lock is held only that long.
            std::lock_guard lock(phone.m_csQueue);
            const VelmaraTrack* track = phone.trackAt(index);
            // The frame has already been drawn when the track is found gone, so an empty frame
            // remains.
            if (!track)
                return;
            text.title = track->songName;
            text.artist = track->artistName;
            text.album = track->albumName;
            text.rating = track->songRating;
            text.isAd = track->m_bIsAd;
            painter.drawArt(slide, track->m_pAlbumArt.get());
        }
        painter.drawText(slide, text);
        // Every slide but the selected one is dimmed.
        if (index != m_iSelectedTrack)
            painter.dim(slide);
    } catch (const std::exception&) {
        debugLog("PlayerScreen::drawPlaying: caught an error trying to draw a slide");
    }
}

PlayerScreen::BannerPlaces PlayerScreen::bannerPlaces(const platform::Rect& client,
                                                      const platform::Image* image)
{
    // Both places empty means progressStripOf's overlap test ignores the banner.
    if (!image)
        return {};
    const bool large = m_shell.isLargeScreen();
    // The caption strip sits on the pad's top, the banner on the strip: nothing of either lies
    // under the pad.
    const int stripHeight = canvas().metrics(m_playerFont).height + 2;
    // The strip's bottom sits kBannerGap pixels above the navigation pad.
    const int bottom = client.bottom - m_shell.navPad().height(large) - kBannerGap;
    // A banner wider than the screen is shrunk to fit rather than cut off at both sides.
    const int width = std::min(image->width(), client.width());
    // The height scales with the width to keep the aspect: a 480 by 60 banner on a 240-wide client
    // becomes 240 by 30. A zero-width image gives zero height instead of dividing by zero.
    const int height = image->width() > 0 ? image->height() * width / image->width() : 0;
    const int left = client.left + client.width() / 2 - width / 2;
    BannerPlaces places;
    places.image = {left, bottom - stripHeight - height, left + width, bottom - stripHeight};
    const int captionWidth = std::max(canvas().textWidth(kCloseCaption, m_playerFont),
                                      canvas().textWidth(kMoreCaption, m_playerFont));
    // The strip is as wide as the banner's natural width or both captions side by side plus 8
    // pixels, whichever is wider, but never wider than the client.
    const int stripWidth = std::min(client.width(), std::max(image->width(), 2 * captionWidth + 8));
    const int stripLeft = client.left + client.width() / 2 - stripWidth / 2;
    places.caption = {stripLeft, bottom - stripHeight, stripLeft + stripWidth, bottom};
    return places;
}

void PlayerScreen::drawBanner(const platform::Rect& client)
{
    VelmaraPhone& phone = m_shell.phone();
    std::lock_guard lock(phone.m_csQueue);
    const VelmaraTrack* track = phone.currentTrack();
    if (!track || !track->m_pBanner || !track->m_pBanner->m_pImage)
        return;
    const platform::Image& image = *track->m_pBanner->m_pImage;
    const BannerPlaces places = bannerPlaces(client, &image);
    // An unscaled banner is copied as it is; a shrunk one is blended at full opacity into its
    // smaller rectangle.
    if (places.image.width() == image.width())
        canvas().drawImage(image, places.image.left, places.image.top);
    else
        canvas().blendImage(image, places.image, 255);
    canvas().fillRect(places.caption, kBlack);
    constexpr unsigned kFlags =
        platform::text::kVCenter | platform::text::kSingleLine | platform::text::kNoPrefix;
    platform::Rect captions = places.caption;
    // Both captions share one strip, one against each end.
    canvas().drawText(kCloseCaption, captions, kFlags | platform::text::kLeft, kWhite, m_playerFont);
    canvas().drawText(kMoreCaption, captions, kFlags | platform::text::kRight, kWhite, m_playerFont);
}

platform::Rect PlayerScreen::progressStripOf(const PlayerLayout& places)
{
    const platform::Rect client = m_shell.clientRect();
    int current = -1;
    BannerPlaces banner;
    {
        VelmaraPhone& phone = m_shell.phone();
        std::lock_guard lock(phone.m_csQueue);
        // The playing index and the banner's places are read under one lock so they describe the
        // same track.
        current = phone.m_iCurrentTrack;
        if (const VelmaraTrack* track = phone.currentTrack(); track && track->m_pBanner)
            banner = bannerPlaces(client, track->m_pBanner->m_pImage.get());
    }
    // This offset equals the slot drawPlaying gave the selected slide as long as m_iLastSlide is
    // below the track count.
    const int slot = m_iLastSlide - m_iSelectedTrack;
    // No strip when nothing is selected, when the selected slide is not the playing track, or when
    // it is outside the row.
    if (m_iSelectedTrack < 0 || m_iSelectedTrack != current || slot < 0 || slot >= PlayerLayout::kSlotCount)
        return {};
    const bool large = m_shell.isLargeScreen();
    const int padWidth = m_shell.navPad().width(large);
    // The pad's rectangle is rebuilt here as the centred bottom block of the navigation pad's
    // width and height.
    const int padLeft = client.left + client.width() / 2 - padWidth / 2;
    const platform::Rect pad{padLeft, client.bottom - m_shell.navPad().height(large), padLeft + padWidth,
                             client.bottom};
    const PlayerLayout::Slide slide = places.slide(slot);
    // Drawn where nothing else is, the strip can be repainted on its own.
    for (const platform::Rect& other : {banner.image, banner.caption, pad}) {
        if (overlaps(slide.progress, other))
            return slide.progressAbove;
    }
    return slide.progress;
}

void PlayerScreen::drawProgress(const PlayerLayout& places)
{
    // Recorded on every draw, empty included, so paint's partial-repaint test compares against
    // where the strip really is now.
    m_progressRect = progressStripOf(places);
    if (m_progressRect.empty())
        return;
    const WMPPlayer* media = player();
    // With no player or no progress to report, the strip is a plain blue bar.
    const std::optional<WMPPlayer::Progress> progress = media ? media->progress() : std::nullopt;
    // A length under a second is the pipeline's first guess at a stream it has only begun to read
    // (it stays so while the track is paused that early), not the track's.
    if (!progress || progress->totalMs < kShortestTrackMs) {
        canvas().fillRect(m_progressRect, kBlue);
        return;
    }
    ProgressStrip::draw(*this, canvas(), m_progressRect, m_playerFont, progress->elapsedMs,
                        progress->totalMs);
}

void PlayerScreen::drawMenu(const platform::Rect& client)
{
    // The menu is centred in the client; PopupMenu::draw stores this rectangle, which paint later
    // matches for a menu-only repaint.
    const int height = m_menu.heightFor(m_menu.itemCount(), m_font);
    const int width = m_shell.isLargeScreen() ? kMenuWidthLarge : kMenuWidthSmall;
    const int left = client.left + client.width() / 2 - width / 2;
    const int top = client.top + client.height() / 2 - height / 2;
    m_menu.draw(canvas(), {left, top, left + width, top + height}, m_font);
}

void PlayerScreen::dimAll(const platform::Rect& client)
{
    // kDimAll blends at 128 of 255, about half; without the blank image nothing is dimmed.
    if (const platform::Image* dark = m_shell.images().get(IMG_BLANK))
        canvas().blendImage(*dark, client, kDimAlpha);
}

void PlayerScreen::drawErrorLine(const platform::Rect& client)
{
    char text[32];
    // The buffer fits the label and any int, so nothing is cut off.
    std::snprintf(text, sizeof text, "Error code: %d", m_iErrorCode);
    // The error line is kErrorLineHeight pixels tall, directly above the soft key bar.
    const int barTop = client.bottom - SoftKeyBar::kHeight;
    platform::Rect band{client.left + kMarginLeft, barTop - kErrorLineHeight, client.right - kMarginRight,
                        barTop};
    canvas().drawText(text, band,
                      platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                          platform::text::kNoPrefix,
                      kWhite, m_font);
}
