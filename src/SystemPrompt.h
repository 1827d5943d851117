#pragma once
// The assistant's built-in system prompt and its request to the AI model server.

#include <string>

// Plain ASCII English, one line per instruction.
const std::string& AssistantSystemPrompt();

// POST base + "/reset" with the prompt as the multipart field "system"
// (connect time-out 3 s, whole transfer 15 s). True only for status 200.
bool PostSystemPrompt(const std::string& baseUrl, const std::string& sessionId);
