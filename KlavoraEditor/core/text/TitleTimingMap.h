#pragma once
// The frames during which each word of a title or caption is the current one: from the clip's heard
// words when it has them (matched to the text even after edits), else the clip's length shared out.
// Frames count from the clip's first frame, start inclusive, end exclusive.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/text/TextTokens.h"

#include <vector>

namespace klavora::editor::TitleTimingMap {

using Token = TextTokens::Token;

std::vector<Token> titleTokens(std::string_view text);
// One cue per token, in token order, each with the token's text.
std::vector<WordCue> wordCues(const std::vector<Token>& tokens, const Clip& clip);
// The cues of typing: without heard words the words are spread over the paced frames.
std::vector<WordCue> typingCues(const std::vector<Token>& tokens, const Clip& clip, const TextMotion& motion);
// The frames evenly timed words are spread over: two thirds of them under speech pacing (at least 1).
std::int64_t pacedFrames(const TextMotion& motion, std::int64_t frames);

} // namespace klavora::editor::TitleTimingMap
