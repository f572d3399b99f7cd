package net.jini.core.event;

/** What registering for remote events gives back: the event kind and its first sequence number. */
public final class EventRegistration implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    private final long eventId;
    private final long sequenceNumber;

    public EventRegistration(long eventId, long sequenceNumber) {
        this.eventId = eventId;
        this.sequenceNumber = sequenceNumber;
    }

    public long getID() {
        return eventId;
    }

    public long getSequenceNumber() {
        return sequenceNumber;
    }
}
