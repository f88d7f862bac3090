package main

import (
	"bufio"
	"bytes"
	"fmt"
	"net/http"
	"strconv"
	"strings"
	"sync"
	"time"
)

// Oversized and attribute-heavy answers, as a broken or hostile host might send them:
//
//	POST /testhost/padanswer?op=OP&after=TEXT&unit=UNIT&count=N[&length=1]
//	    the next answer to OP carries UNIT N times (each "{n}" in it numbered from 1) right
//	    after the first TEXT in it. It streams out as it is made, chunked, or with its
//	    Content-Length when length=1, so the host never holds it whole.
//	GET  /testhost/padwritten
//	    waits (at most a minute) until that answer has ended and answers how many of its bytes
//	    the connection took before the client stopped reading; -1 when none ended in time.
type padding struct {
	op, after, unit string
	count           int64
	withLength      bool
}

var padState struct {
	mu      sync.Mutex
	armed   *padding
	ended   chan struct{} // closed when the last padded answer has ended
	written int64
}

func init() {
	controlHandlers["padanswer"] = controlHandler{http.MethodPost, func(_ *control, w http.ResponseWriter, r *http.Request) {
		q := r.URL.Query()
		count, err := strconv.ParseInt(q.Get("count"), 10, 64)
		if err != nil || count < 0 || q.Get("op") == "" || q.Get("after") == "" {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		padState.mu.Lock()
		padState.armed = &padding{op: q.Get("op"), after: q.Get("after"), unit: q.Get("unit"), count: count,
			withLength: q.Get("length") == "1"}
		padState.ended = make(chan struct{})
		padState.written = -1
		padState.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	controlHandlers["padwritten"] = controlHandler{http.MethodGet, func(_ *control, w http.ResponseWriter, _ *http.Request) {
		padState.mu.Lock()
		ended := padState.ended
		padState.mu.Unlock()
		if ended != nil {
			select {
			case <-ended:
			case <-time.After(time.Minute):
			}
		}
		padState.mu.Lock()
		written := padState.written
		padState.mu.Unlock()
		fmt.Fprintf(w, "%d", written)
	}}
}

// writePadded streams answer with the armed padding when it is meant for op; false when it is
// not, and the caller answers as usual.
func writePadded(op string, w http.ResponseWriter, code int, answer []byte) bool {
	padState.mu.Lock()
	p := padState.armed
	if p == nil || p.op != op {
		padState.mu.Unlock()
		return false
	}
	at := bytes.Index(answer, []byte(p.after))
	if at < 0 {
		padState.mu.Unlock()
		return false
	}
	padState.armed = nil
	ended := padState.ended
	padState.mu.Unlock()

	at += len(p.after)
	head, tail := answer[:at], answer[at:]
	w.Header().Del("Content-Length")
	if p.withLength {
		w.Header().Set("Content-Length", strconv.FormatInt(int64(len(head)+len(tail))+p.size(), 10))
	}
	w.WriteHeader(code)
	counter := &countingWriter{w: w}
	out := bufio.NewWriterSize(counter, 64<<10)
	_, _ = out.Write(head)
	parts := strings.Split(p.unit, "{n}")
	for i := int64(1); i <= p.count && counter.err == nil; i++ {
		for k, part := range parts {
			if k > 0 {
				_, _ = out.WriteString(strconv.FormatInt(i, 10))
			}
			_, _ = out.WriteString(part)
		}
	}
	_, _ = out.Write(tail)
	_ = out.Flush()

	padState.mu.Lock()
	padState.written = counter.n
	padState.mu.Unlock()
	close(ended)
	return true
}

// size is the padding's length in bytes: each "{n}" takes the digits of its unit's number.
func (p *padding) size() int64 {
	holes := int64(strings.Count(p.unit, "{n}"))
	total := p.count * (int64(len(p.unit)) - 3*holes)
	for digits, low := int64(1), int64(1); low <= p.count; digits, low = digits+1, low*10 {
		high := low*10 - 1
		if high > p.count {
			high = p.count
		}
		total += holes * digits * (high - low + 1)
	}
	return total
}

type countingWriter struct {
	w   http.ResponseWriter
	n   int64
	err error
}

func (c *countingWriter) Write(b []byte) (int, error) {
	if c.err != nil {
		return 0, c.err
	}
	n, err := c.w.Write(b)
	c.n += int64(n)
	c.err = err
	return n, err
}
