// The remote-control pipe: another program on this machine drives the
// emulator through a pipe named after the board, with one-letter commands,
// and hears the run state and the program's exit on it. Commands become
// messages posted to the frame window, so their work happens on the GUI
// thread; the frame writes the replies with ControlPipeSend.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/pipes/pipeserver.h"

// The frame's messages for the remote-control pipe. wParam names the client
// that caused the message (a serial number, never 0); lParam is 0.
constexpr UINT WM_PIPECONNECT = WM_USER + 9;    // a client connected: reply "CR" or "CH"
constexpr UINT WM_PIPESTATE = WM_USER + 10;     // reply "R" running or "H" halted
constexpr UINT WM_PIPECONTINUE = WM_USER + 11;  // continue the J11 when halted
constexpr UINT WM_PIPEHALT = WM_USER + 12;      // halt the J11 when running
constexpr UINT WM_PIPEREBOOT = WM_USER + 13;    // reboot when halted
constexpr UINT WM_PIPEEXIT = WM_USER + 14;      // save settings if asked, then shut down
constexpr UINT WM_PIPEMINIMIZE = WM_USER + 15;
constexpr UINT WM_PIPEMAXIMIZE = WM_USER + 16;
constexpr UINT WM_PIPERESTORE = WM_USER + 17;
constexpr UINT WM_PIPEUNKNOWN = WM_USER + 18;  // reply "E"

constexpr uint32_t CONTROL_PIPE_WRITE_TIMEOUT = 100;  // ms
constexpr uint32_t CONTROL_PIPE_BUFFER_SIZE = 512;
// The most messages one client may have posted and not yet taken by the
// frame; bytes beyond it are dropped, so a client that floods the pipe
// cannot keep the frame, or the next client, waiting.
constexpr uint32_t CONTROL_PIPE_QUEUE_LIMIT = 512;

// Creates the pipe "\\.\pipe\<board name>" for local clients only, posting
// its commands to the frame window. Once; failure ends the program with
// "Unable to create pipe %s: %s".
void ControlPipeOpen(HWND frame, const char* boardName);

// Writes the text (without its zero) when the pipe exists; a text that no
// client takes, or that finds an earlier write still pending, is lost.
void ControlPipeSend(const char* text);

// Closes the pipe (exit path, after the "X"); what was sent before still
// reaches the client. Safe against a ControlPipeSend on another thread.
void ControlPipeClose();

// The frame calls this first for every message above: it counts the
// message as taken and tells whether its client is still the one connected.
// Only then does the frame reply; a client that has left gets nothing, and
// its replies never reach the next one.
bool ControlPipeTakeMessage(WPARAM client);

// The pipe server's callbacks.
void ControlPipeConnect(NamedPipeServer* server);
void ControlPipeData(NamedPipeServer* server, const uint8_t* data, uint32_t count);
