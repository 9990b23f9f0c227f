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
        <xsl:apply-templates select="*[not(self::links)]"/>
        <xsl:apply-templates select="links"/>
      </body>
    </html>
  </xsl:template>

  <!-- A list page may have several titles: the first heads the page. -->
  <xsl:template match="/webpage/title[1]" priority="1">
    <h1><xsl:apply-templates/></h1>
  </xsl:template>
  <xsl:template match="/webpage/title">
    <h2><xsl:apply-templates/></h2>
  </xsl:template>

  <xsl:template match="events">
    <xsl:if test="not(event | event-summary)">
      <p>Nothing has happened yet.</p>
    </xsl:if>
    <xsl:apply-templates select="day | event | event-summary"/>
  </xsl:template>

  <xsl:template match="day">
    <h2 class="day"><xsl:value-of select="."/></h2>
  </xsl:template>

  <xsl:template match="event">
    <div class="event" id="{anchor}">
      <p class="headline">
        <span class="time"><xsl:value-of select="time"/></span>
        <xsl:apply-templates select="headline/node()"/>
      </p>
      <xsl:apply-templates select="reports/report"/>
    </div>
  </xsl:template>

  <!-- Only the author's name carries the author's colour; the text keeps the
       line breaks and blank lines its writer typed. -->
  <xsl:template match="report">
    <div class="report">
      <xsl:if test="pseudonym">
        <p class="author">
          <span class="{@colour}"><xsl:apply-templates select="pseudonym/node()"/></span>
          <xsl:text> writes:</xsl:text>
        </p>
      </xsl:if>
      <div class="text"><xsl:apply-templates select="text/node()"/></div>
    </div>
  </xsl:template>

  <!-- A summary line links to the event on its news page. -->
  <xsl:template match="event-summary">
    <div class="event">
      <span class="time"><xsl:value-of select="time"/></span>
      <a href="{reference/@page}#e{reference/@event}">
        <xsl:apply-templates select="headline/node()"/>
      </a>
      <xsl:call-template name="admin-link"/>
    </div>
  </xsl:template>

  <!-- The public pages offer no way into the umpire's program. -->
  <xsl:template name="admin-link"/>

  <xsl:template match="colour">
    <span class="{@type}"><xsl:apply-templates/></span>
  </xsl:template>

  <xsl:template match="text">
    <p><xsl:apply-templates/></p>
  </xsl:template>

  <xsl:template match="table">
    <table class="playerlist">
      <xsl:for-each select="tr">
        <tr>
          <xsl:for-each select="td">
            <td><xsl:apply-templates/></td>
          </xsl:for-each>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="links">
    <div class="links">
      <xsl:for-each select="a">
        <a href="{@href}"><xsl:value-of select="."/></a>
        <xsl:text> </xsl:text>
      </xsl:for-each>
    </div>
  </xsl:template>

  <!-- Markup in headlines, reports and list texts: players may write reports,
       so only harmless elements are copied, never with their attributes. -->
  <xsl:template match="p | em | strong | b | i | br">
    <xsl:element name="{local-name()}"><xsl:apply-templates/></xsl:element>
  </xsl:template>

  <!-- A link keeps its target only when that is http, https or relative (no
       scheme before the first "/", "?" or "#"); otherwise its text stays. -->
  <xsl:template match="a">
    <xsl:variable name="head"
                  select="substring-before(concat(translate(@href, '?#', '//'), '/'), '/')"/>
    <xsl:choose>
      <xsl:when test="starts-with(@href, 'http://') or starts-with(@href, 'https://')
                      or (@href and not(contains($head, ':')))">
        <a href="{@href}"><xsl:apply-templates/></a>
      </xsl:when>
      <xsl:otherwise><xsl:apply-templates/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Anything else is dropped; its text stays, except a script's or style's. -->
  <xsl:template match="*">
    <xsl:apply-templates/>
  </xsl:template>
  <xsl:template match="script | style"/>
</xsl:stylesheet>
