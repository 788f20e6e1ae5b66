// The exit statuses of both programs and of the game process.
#pragma once

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The game process captured code the plugin lacks: rebuild and start again.
constexpr int kExitCaptured = 75;
