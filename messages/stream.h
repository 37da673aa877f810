// The console face of the messages (stream.cpp): its one setting.
#ifndef MESSAGES_STREAM_H
#define MESSAGES_STREAM_H

// Whether the messages are written in English (1) rather than in Russian (0,
// until set). The texts' identity stays the Russian constants of messages.h.
void SetMessagesEnglish(int value);

// Whether they are.
int MessagesInEnglish();

// The text a message is written as: the message itself or its English form.
const char16_t *MessageText(const char16_t *message);

#endif
