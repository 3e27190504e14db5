// Sockets over TCP/IPv4. Included through Base.h.
#ifndef QV_BASE_NET_H
#define QV_BASE_NET_H

// Starts the socket layer. Returns 0.
int SYS_SocketInit(void);
// Stops the socket layer. Returns 0.
int SYS_SocketDone(void);

#endif
