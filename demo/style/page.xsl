<?xml version="1.0" encoding="UTF-8"?>
<!-- The public look of every generated page: news pages, the updates and
     headlines summaries and the list pages all share the root element
     "webpage". Colour classes follow the colour filters of config.xml. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN"
              doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:template match="/webpage">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title><xsl:value-of select="normalize-space(title)"/></title>
        <style type="text/css">
          body { font-family: Georgia, serif; margin: 2em auto; max-width: 50em; color: #222; }
          h1 { border-bottom: 2px solid #822; }
          h2.day { margin-top: 1.5em; color: #822; font-size: 1.1em; }
          div.event { margin: 0.5em 0 1em 1em; }
          p.headline { font-weight: bold; margin-bottom: 0.2em; }
          span.time { color: #666; font-size: 0.9em; margin-right: 0.5em; }
          div.report { margin: 0.3em 0 0.3em 1.5em; padding-left: 0.5em; border-left: 3px solid #ccc; }
          div.report .author { font-style: italic; margin: 0; }
          div.report div.text { white-space: pre-line; line-height: 1.4; }
          table.playerlist { border-collapse: collapse; }
          table.playerlist td { border: 1px solid #bbb; padding: 0.2em 0.6em; }
          table.playerlist tr:first-child td { font-weight: bold; background: #eee; }
          div.links { margin-top: 2em; border-top: 1px solid #ccc; padding-top: 0.5em; }
          div.links a { margin-right: 1em; }
          .unknown { color: #444; }
          .nonparticipant { color: #555; }
          .alive1 { color: #1a6e1a; } .alive2 { color: #2e8b57; } .alive3 { color: #3b7d23; }
          .dead1 { color: #a01010; } .dead2 { color: #b22222; } .dead3 { color: #8b0000; }
        </style>
      </head>
      <body>
        <xsl:apply-templates select="title | events | text | table"/>
        <xsl:apply-templates select="links"/>
      </body>
    </html>
  </xsl:template>

  <!-- The page's own elements are matched by their place in the page only: the
       same names inside a headline, report or list text are the writer's text
       and get the markup mode below. -->

  <!-- A list page may have several titles: the first heads the page. -->
  <xsl:template match="/webpage/title[1]" priority="1">
    <h1><xsl:apply-templates mode="markup"/></h1>
  </xsl:template>
  <xsl:template match="/webpage/title">
    <h2><xsl:apply-templates mode="markup"/></h2>
  </xsl:template>

  <xsl:template match="/webpage/events">
    <xsl:if test="not(event | event-summary)">
      <p>Nothing has happened yet.</p>
    </xsl:if>
    <xsl:apply-templates select="day | event | event-summary"/>
  </xsl:template>

  <xsl:template match="/webpage/events/day">
    <h2 class="day"><xsl:value-of select="."/></h2>
  </xsl:template>

  <xsl:template match="/webpage/events/event">
    <div class="event" id="{anchor}">
      <p class="headline">
        <span class="time"><xsl:value-of select="time"/></span>
        <xsl:apply-templates select="headline/node()" mode="markup"/>
      </p>
      <xsl:apply-templates select="reports/report"/>
    </div>
  </xsl:template>

  <!-- Only the author's name carries the author's colour; the text keeps the
       line breaks and blank lines its writer typed. -->
  <xsl:template match="/webpage/events/event/reports/report">
    <div class="report">
      <xsl:if test="pseudonym">
        <p class="author">
          <span class="{@colour}"><xsl:apply-templates select="pseudonym/node()" mode="markup"/></span>
          <xsl:text> writes:</xsl:text>
        </p>
      </xsl:if>
      <div class="text"><xsl:apply-templates select="text/node()" mode="markup"/></div>
    </div>
  </xsl:template>

  <!-- A summary line links to the event on its news page. -->
  <xsl:template match="/webpage/events/event-summary">
    <div class="event">
      <span class="time"><xsl:value-of select="time"/></span>
      <a>
        <xsl:call-template name="href">
          <xsl:with-param name="address" select="concat(reference/@page, '#e', reference/@event)"/>
        </xsl:call-template>
        <xsl:apply-templates select="headline/node()" mode="markup"/>
      </a>
      <xsl:call-template name="admin-link"/>
    </div>
  </xsl:template>

  <!-- The public pages offer no way into the umpire's program. -->
  <xsl:template name="admin-link"/>

  <xsl:template match="/webpage/text">
    <p><xsl:apply-templates mode="markup"/></p>
  </xsl:template>

  <xsl:template match="/webpage/table">
    <table class="playerlist">
      <xsl:for-each select="tr">
        <tr>
          <xsl:for-each select="td">
            <td><xsl:apply-templates mode="markup"/></td>
          </xsl:for-each>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="/webpage/links">
    <div class="links">
      <xsl:for-each select="a">
        <a>
          <xsl:call-template name="href">
            <xsl:with-param name="address" select="@href"/>
          </xsl:call-template>
          <xsl:value-of select="."/>
        </a>
        <xsl:text> </xsl:text>
      </xsl:for-each>
    </div>
  </xsl:template>

  <!-- Every address a page links to is written here, and only when a browser
       would read it as http, https, mailto or relative; otherwise the link keeps
       its text and goes nowhere. Browsers drop tabs and line breaks anywhere in an
       address, and blanks and controls at its ends, before they read the scheme
       (the page's character references are expanded by then), and they read the
       scheme in any case: so is it read here, with every blank and line break
       dropped. An address is relative when no ":" comes before its first "/",
       "?" or "#". -->
  <xsl:template name="href">
    <xsl:param name="address"/>
    <xsl:variable name="bare"
                  select="translate($address, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ &#9;&#10;&#13;',
                                    'abcdefghijklmnopqrstuvwxyz')"/>
    <xsl:variable name="head"
                  select="substring-before(concat(translate($bare, '?#', '//'), '/'), '/')"/>
    <xsl:variable name="scheme" select="substring-before($head, ':')"/>
    <xsl:if test="not(contains($head, ':')) or $scheme = 'http' or $scheme = 'https'
                  or $scheme = 'mailto'">
      <xsl:attribute name="href"><xsl:value-of select="$address"/></xsl:attribute>
    </xsl:if>
  </xsl:template>

  <!-- Markup in headlines, reports and list texts: players write reports, so
       only the harmless elements are shown, never with attributes of their own;
       any other element is dropped and its text stays, but for a script's or
       a style's. The page writer keeps no more than these in a player's text. -->
  <xsl:template match="p | em | strong | b | i | br" mode="markup">
    <xsl:element name="{local-name()}"><xsl:apply-templates mode="markup"/></xsl:element>
  </xsl:template>

  <xsl:template match="a" mode="markup">
    <a>
      <xsl:call-template name="href">
        <xsl:with-param name="address" select="@href"/>
      </xsl:call-template>
      <xsl:apply-templates mode="markup"/>
    </a>
  </xsl:template>

  <!-- Names coloured by the colour filters of config.xml. -->
  <xsl:template match="colour" mode="markup">
    <span class="{@type}"><xsl:apply-templates mode="markup"/></span>
  </xsl:template>

  <xsl:template match="*" mode="markup">
    <xsl:apply-templates mode="markup"/>
  </xsl:template>
  <xsl:template match="script | style" mode="markup"/>
</xsl:stylesheet>
