// EzVcardPeer: ez-vcard on the comparison input (vCard only).  Parses every
// card of the file, visits every property and adds up the length of its
// decoded value (characters of text, bytes of binary data); prints the total.
// Exits with 3 when the parser refuses the input.
import ezvcard.Ezvcard;
import ezvcard.VCard;
import ezvcard.property.Address;
import ezvcard.property.BinaryProperty;
import ezvcard.property.DateOrTimeProperty;
import ezvcard.property.Organization;
import ezvcard.property.RawProperty;
import ezvcard.property.StructuredName;
import ezvcard.property.Telephone;
import ezvcard.property.TextListProperty;
import ezvcard.property.TextProperty;
import ezvcard.property.VCardProperty;

import java.io.File;
import java.util.List;

public final class EzVcardPeer {
    private static long length(String s) {
        return s == null ? 0 : s.length();
    }

    private static long length(List<String> values) {
        long total = 0;
        for (String s : values) total += length(s);
        return total;
    }

    private static long valueLength(VCardProperty p) {
        if (p instanceof TextProperty) return length(((TextProperty) p).getValue());
        if (p instanceof RawProperty) return length(((RawProperty) p).getValue());
        if (p instanceof BinaryProperty) {
            BinaryProperty<?> b = (BinaryProperty<?>) p;
            byte[] data = b.getData();
            return data != null ? data.length : length(b.getUrl());
        }
        if (p instanceof StructuredName) {
            StructuredName n = (StructuredName) p;
            return length(n.getFamily()) + length(n.getGiven()) + length(n.getAdditionalNames())
                    + length(n.getPrefixes()) + length(n.getSuffixes());
        }
        if (p instanceof Address) {
            Address a = (Address) p;
            return length(a.getPoBoxes()) + length(a.getExtendedAddresses()) + length(a.getStreetAddresses())
                    + length(a.getLocalities()) + length(a.getRegions()) + length(a.getPostalCodes())
                    + length(a.getCountries());
        }
        if (p instanceof Organization) return length(((Organization) p).getValues());
        if (p instanceof TextListProperty) return length(((TextListProperty) p).getValues());
        if (p instanceof Telephone) {
            Telephone t = (Telephone) p;
            return t.getText() != null ? length(t.getText()) : length(String.valueOf(t.getUri()));
        }
        if (p instanceof DateOrTimeProperty) {
            DateOrTimeProperty d = (DateOrTimeProperty) p;
            if (d.getText() != null) return length(d.getText());
            return length(String.valueOf(d.getDate() != null ? d.getDate() : d.getPartialDate()));
        }
        return length(p.toString());
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: EzVcardPeer FILE");
            System.exit(2);
        }
        List<VCard> cards;
        try {
            cards = Ezvcard.parse(new File(args[0])).all();
        } catch (RuntimeException e) {
            System.err.println("refused: " + e);
            System.exit(3);
            return;
        }
        long total = 0, properties = 0;
        for (VCard card : cards) {
            for (VCardProperty p : card) {
                ++properties;
                total += valueLength(p);
            }
        }
        System.out.println("total " + total + " objects " + cards.size() + " properties " + properties);
    }
}
