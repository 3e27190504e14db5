// Sockets over TCP/IPv4: name resolution, a client connection with
// notification callbacks and a single-threaded server driven by one wait over
// a set of active sockets, with line and block reads and complete sends.
// Included through Base.h.
//
// Every operation clears the last error on entry and reports failures through
// it (-1 or null results). Codes of this layer: ERRSOCKETSEND (2000) to
// ERRSOCKETHOSTNOTFOUND (2004), and the unnamed 2006 to 2012 below.
#ifndef QV_BASE_NET_H
#define QV_BASE_NET_H

#include <stdint.h>

// The codes of this layer without names in the error table.
enum : int {
    ERRSOCKETBIND = 2006,        // bind failed
    ERRSOCKETLISTEN = 2007,      // listen failed
    ERRSOCKETWAIT = 2008,        // the wait for events or the accept failed
    ERRSOCKETRECEIVE = 2009,     // receiving failed
    ERRSOCKETLINETOOLONG = 2010, // a line does not fit into the caller's buffer
    ERRSOCKETPEERCLOSED = 2011,  // the peer closed the connection during a line read
    ERRSOCKETRESOLVE = 2012,     // SYS_SocketResolve found no address
};

// A socket set holds at most this many sockets.
#define SYS_SOCKET_SETSIZE 64

// A set of sockets, in the order they were added.
typedef struct SYS_SocketSet_t {
    int count;
    int fd[SYS_SOCKET_SETSIZE];
} SYS_SocketSet_t;

// The IPv4 socket address, laid out as the system's (struct sockaddr_in on
// this platform, which the socket calls are given); the system's socket
// headers are needed only where the calls are made.
typedef struct SYS_InAddr_t {
    uint32_t s_addr; // network byte order
} SYS_InAddr_t;
typedef struct SYS_SockAddrIn_t {
    uint16_t sin_family; // AF_INET
    uint16_t sin_port;   // network byte order
    SYS_InAddr_t sin_addr;
    uint8_t sin_zero[8];
} SYS_SockAddrIn_t;
// The length of a socket address (socklen_t on this platform).
typedef uint32_t SYS_SockLen_t;

struct SYS_Socket_t;

typedef void (*SYS_SocketConnect_t)(struct SYS_Socket_t *sock);
typedef void (*SYS_SocketConnecting_t)(struct SYS_Socket_t *sock);
typedef void (*SYS_SocketError_t)(struct SYS_Socket_t *sock, const char *text);
typedef void (*SYS_SocketDisconnect_t)(struct SYS_Socket_t *sock, int reason);
typedef void (*SYS_SocketRead_t)(struct SYS_Socket_t *sock, int length);

// One socket, client or server. The caller owns the record; the layer fills it.
typedef struct SYS_Socket_t {
    int id;                                      // the platform socket (-1 before creation)
    char *host;                                  // tracked copy of the host name, or the peer address in dotted form
    int port;                                    // port number, host byte order
    int connected;                               // 1 while connected
    int new_conn;                                // 1 in a record from SYS_SocketAccept for a new connection
    int incoming_data;                           // cleared by SYS_SocketNew, copied by SYS_SocketAccept
    SYS_SockLen_t length;                        // address length used with accept and peer-name calls
    SYS_SockAddrIn_t addr;                       // family, port and address of the socket
    SYS_SocketSet_t fd_active;                   // server: the listening socket and every accepted peer
    SYS_SocketSet_t fd_read;                     // server: working copy of fd_active for one wait
    SYS_SocketConnect_t SYS_SocketConnect;       // after a successful connect
    SYS_SocketConnecting_t SYS_SocketConnecting; // when a connect or listen starts
    SYS_SocketError_t SYS_SocketError;           // socket creation or connect failed
    SYS_SocketDisconnect_t SYS_SocketDisconnect; // at the start of SYS_SocketClose
    SYS_SocketRead_t SYS_SocketRead;             // stored only
    struct SYS_Socket_t *parent;                 // record from SYS_SocketAccept: its server
} SYS_Socket_t;

// Platform error number of the last failed connect; reset by SYS_SocketConnect.
extern int SYS_SocketError;

// Starts the socket layer. Returns 0.
int SYS_SocketInit(void);
// Stops the socket layer. Returns 0.
int SYS_SocketDone(void);
// The platform error number of the last failed connect.
int SYS_SocketGetError(void);

// Store a callback in the record. A null record or callback gives
// ERRWRONGPARAMETER and changes nothing. Return 0 or -1.
int SYS_SocketSetConnectCB(SYS_Socket_t *sock, SYS_SocketConnect_t cb);
int SYS_SocketSetConnectingCB(SYS_Socket_t *sock, SYS_SocketConnecting_t cb);
int SYS_SocketErrorCB(SYS_Socket_t *sock, SYS_SocketError_t cb);
int SYS_SocketDisconnectCB(SYS_Socket_t *sock, SYS_SocketDisconnect_t cb);
int SYS_SocketSetReadCB(SYS_Socket_t *sock, SYS_SocketRead_t cb);

// New tracked string with the first IPv4 address of name in dotted form (the
// caller frees it), or null with 2012.
char *SYS_SocketResolve(const char *name);
// Clears the record and addresses it to name:port. -1 with
// ERRSOCKETHOSTNOTFOUND or ERRSOCKETGETHOST when the name does not resolve
// (the host copy stays in the record).
int SYS_SocketNew(SYS_Socket_t *sock, const char *name, int port);
// Creates the socket and connects it to the record's address.
int SYS_SocketConnect(SYS_Socket_t *sock);
// Creates the socket, binds it to the record's address and listens.
int SYS_SocketListen(SYS_Socket_t *sock);
// One step of the server loop: waits until a socket of the server's set is
// readable. *client receives a new tracked record (also on failure; the
// caller frees it with _SYS_MemFree): a newly accepted peer (new_conn 1), a
// peer with data to read, or a plain copy of the server (connected 0).
int SYS_SocketAccept(SYS_Socket_t *server, SYS_Socket_t **client);
// Removes the socket from its server's set. 0; -1 when it is not connected.
int SYS_SocketClear(SYS_Socket_t *sock);
// Calls the disconnect callback, removes the socket from its server's set,
// shuts it down and closes it, frees host. ERRWRONGPARAMETER when it was not
// connected (it is closed all the same).
int SYS_SocketClose(SYS_Socket_t *sock);
// Sends all length bytes. 0, or -1 (ERRWRONGPARAMETER, ERRSOCKETSEND).
int SYS_SocketSend(SYS_Socket_t *sock, const void *data, int length);
// One receive of at most size bytes: the count, 0 when the peer has closed.
int SYS_SocketRead(SYS_Socket_t *sock, void *buffer, int size);
// Reads one line (the line feed is kept); the buffer is always terminated.
// 0 when a line feed ended it; -1 with 2010 (buffer full), 2011 (peer closed)
// or 2009 (receive failed).
int SYS_SocketFGets(SYS_Socket_t *sock, char *buffer, int size);

#endif
